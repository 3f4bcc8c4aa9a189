// zarvel-platform-probe: the Windows backends of the operating-system
// services, run on Windows (or wine) with the engine linked in as in the
// plug-in. Each check prints one line; the exit status is the number of
// failed checks. The last line names the system settings value that the
// engine stored, for the caller to find in the registry:
//   stored Zarvel3SysGlo=<hex>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/globals/SysGlo.h"
#include "framework/parts/ParaSet.h"
#include "framework/tools/OsLib.h"
#include "platform/os/ThreadRole.h"
#include "platform/os/Clock.h"
#include "platform/os/ModuleFolder.h"
#include "platform/os/Notifier.h"
#include "platform/os/RegularFile.h"
#include "platform/os/SettingsStore.h"
#include "platform/os/TimerService.h"

namespace {

// Exercises the settings, module path, file, timer and notifier services and judges them mostly by
// reading results back, partly with direct Win32 calls that bypass the engine. The groups report
// through check, which counts into failures, and main returns that count; a failed check doesn't
// stop the run. settingsStore works under a key of its own and deletes it before and after, while
// systemSettings uses the engine's real key and leaves its value there for the caller.
constexpr const char* kProbeKey = "Software\\Merovin Probe";
constexpr const wchar_t* kProbeKeyWide = L"Software\\Merovin Probe";
constexpr const char* kSystemSettingsValue = "Zarvel3SysGlo";

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// Starts from a marker text, so a caller can tell an output that was left alone from a stored
// empty string. Only a wrong answer is reported here; a correct read prints no line.
std::string read(const std::string& name, os::SettingsRead expected, const char* key = kProbeKey) {
    std::string value = "<unchanged>";
    const os::SettingsRead answer = os::readSetting(key, name, value);
    if (answer != expected) check(false, "read answer for '" + name + "'");
    return value;
}

// Writes directly because the engine's own writes go to HKEY_CURRENT_USER. Without write access to
// HKEY_LOCAL_MACHINE this returns false and the checks that rely on it fail. For strings, bytes
// includes the terminator: L"site" takes 5 x 2 = 10.
bool setMachineValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProbeKeyWide, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool setUserDword(const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kProbeKeyWide, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok =
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

void settingsStore() {
    // Values left by an interrupted run would upset the checks for absent names. The results are
    // ignored because the keys normally don't exist yet.
    RegDeleteTreeW(HKEY_CURRENT_USER, kProbeKeyWide);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProbeKeyWide);

    // The explicit length 12 (6 + 1 + 5) keeps the part after the NUL, which construction from the
    // bare literal would drop. The second character of the UTF-8 value lies beyond U+FFFF and so
    // needs a surrogate pair in UTF-16.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Empty", ""},
        {"Plain", "C:/Presets/bank one.fxb"},
        {"Utf8 name \xC3\xA9", "\xE2\x82\xAC \xF0\x9F\x8E\xB9"},
        {"Nul", std::string("before\0after", 12)},
        {"Newlines", "line1\nline2\r\n"},
        {"Long", std::string(100000, 'x')},
    };
    bool roundTrips = true;
    for (const auto& [name, value] : values) {
        // After the first failure the && skips the remaining writes and reads, so one bad pair
        // yields one failed round-trip check.
        roundTrips = roundTrips && os::writeSetting(kProbeKey, name, value);
        roundTrips = roundTrips && read(name, os::SettingsRead::Found) == value;
    }
    check(roundTrips, "values round-trip through HKEY_CURRENT_USER (UTF-8, NUL, line breaks, 100,000 characters)");

    os::writeSetting(kProbeKey, "Skin", "dark");
    os::writeSetting(kProbeKey, "skin", "light");
    check(read("SKIN", os::SettingsRead::Found) == "light", "value names ignore case");

    check(read("Missing", os::SettingsRead::Absent) == "<unchanged>", "an absent value leaves the output alone");

    bool refused = true;
    // An empty name, one with an equals sign and one with a tab: writing must fail, and reading
    // must answer Absent without touching the output.
    for (const std::string& name : {std::string(), std::string("a=b"), std::string("tab\there")}) {
        refused = refused && !os::writeSetting(kProbeKey, name, "v");
        refused = refused && read(name, os::SettingsRead::Absent) == "<unchanged>";
    }
    refused = refused && !os::writeSetting(kProbeKey, "Bad", "\xFF\xFE not UTF-8");
    std::string value;
    // A bad key answers Unreadable, unlike a bad name, which answers Absent.
    refused = refused && !os::writeSetting("", "v", "x") &&
              os::readSetting("", "v", value) == os::SettingsRead::Unreadable &&
              os::readSetting("Software\\..\\Merovin", "v", value) == os::SettingsRead::Unreadable;
    check(refused, "unstorable names, values and keys are refused");

    const wchar_t site[] = L"site";
    const wchar_t machine[] = L"machine";
    const bool machineSet = setMachineValue(L"Licence", REG_SZ, site, sizeof site) &&
                            setMachineValue(L"Shared", REG_SZ, machine, sizeof machine);
    check(machineSet, "probe values written under HKEY_LOCAL_MACHINE");
    check(read("Licence", os::SettingsRead::Found) == "site", "a value found only under HKEY_LOCAL_MACHINE is read");
    os::writeSetting(kProbeKey, "Shared", "user");
    check(read("Shared", os::SettingsRead::Found) == "user", "the user's value comes before the machine's");
    HKEY key = nullptr;
    wchar_t stored[16] = {};
    // Holds back one element (32 - 2 = 30 bytes), so the zeroed last wchar_t ends the string for
    // wcscmp even if the stored data has no terminator.
    DWORD bytes = sizeof stored - sizeof(wchar_t);
    // Reads the machine's value directly, since readSetting would return the user's "Shared"
    // first.
    const bool machineKept =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProbeKeyWide, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS &&
        RegQueryValueExW(key, L"Shared", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &bytes) == ERROR_SUCCESS &&
        std::wcscmp(stored, L"machine") == 0;
    if (key != nullptr) RegCloseKey(key);
    check(machineKept, "writes go to HKEY_CURRENT_USER only");

    // The same name holds a DWORD for the user and a string for the machine; the read must pass
    // over the first and return the second.
    const bool dword = setUserDword(L"Number", 7) && setMachineValue(L"Number", REG_SZ, machine, sizeof machine);
    check(dword && read("Number", os::SettingsRead::Found) == "machine",
          "a user value that is not a string reads as absent");
    check(os::writeSetting(kProbeKey, "Number", "text") && read("Number", os::SettingsRead::Found) == "text",
          "a write replaces a value that is not a string");

    RegDeleteTreeW(HKEY_CURRENT_USER, kProbeKeyWide);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProbeKeyWide);
}

// Gives two uppercase digits per byte, high half first: 0x2F becomes "2F". The result is compared
// with the stored text exactly, so case matters.
std::string hexOf(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// The system settings part as the plug-in holds it: a change on the
// user-interface side is stored under HKEY_CURRENT_USER\Software\Merovin at
// once and loaded by the next object.
std::string systemSettings() {
    // A named object lasts until the function returns, so the role covers both settings objects;
    // an unnamed temporary would end at the semicolon.
    const os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    HKEY key = nullptr;
    // The value survives each run, so it must go first or loadFromRegistry would find it below.
    // The path has to name the same key as OsLib_c::kRegistryKey.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Merovin", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"Zarvel3SysGlo");
        RegCloseKey(key);
    }
    SysGlo_c first("Zarvel3");
    ParaSet_c* firstSlot = nullptr;
    first.defineGlobalParameters(&firstSlot);
    check(!first.loadFromRegistry(), "no system settings stored before the change");
    first.setFromText(0, SysGlo_c::kFontColor, "White   ");
    std::vector<unsigned char> chunk(static_cast<std::size_t>(first.getChunkSize(0)));
    first.writeChunk(chunk.data(), static_cast<int>(chunk.size()), 0);
    // The expected text comes from the object's own chunk, taken after the change, so the check
    // needs no fixed copy of the format.
    const std::string expected = hexOf(chunk);
    std::string stored;
    check(os::readSetting(OsLib_c::kRegistryKey, kSystemSettingsValue, stored) == os::SettingsRead::Found &&
              stored == expected,
          "a change of \"Font Color\" stores the settings chunk as hexadecimal text");

    // A fresh object can get the colour only from the registry; 2 is the number expected for the
    // text "White   ".
    SysGlo_c second("Zarvel3");
    ParaSet_c* secondSlot = nullptr;
    second.defineGlobalParameters(&secondSlot);
    check(second.loadFromRegistry() && second.getInt(0, SysGlo_c::kFontColor) == 2, "a new settings object loads them");
    return stored;
}

void moduleFolder() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::string expected;
    // Builds the expected form with forward slashes: C:\t\a.exe becomes C:/t/a.exe. The narrowing
    // cast presumes an ASCII path.
    for (const wchar_t* c = own; *c != L'\0'; ++c) expected += *c == L'\\' ? '/' : static_cast<char>(*c);
    check(os::modulePath() == expected, "module path " + os::modulePath());
    // Ties the check to the program's file name, so renaming the executable means changing this
    // text.
    check(os::moduleFolder() + "/zarvel-platform-probe.exe" == os::modulePath(), "module folder " + os::moduleFolder());
}

void regularFiles() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    std::string base;
    for (const wchar_t* c = folder; *c != L'\0'; ++c) base += static_cast<char>(*c);
    // GetTempPathW ends its result with a backslash, so the name is appended directly.
    const std::string path = base + "zarvel-probe.tun";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const char text[] = "; tuning\r\n0: 0.0\r\n";
    // Writes 18 bytes, leaving out the terminator; binary mode keeps the line breaks as they are.
    const bool written = file != nullptr && std::fwrite(text, 1, sizeof text - 1, file) == sizeof text - 1;
    if (file != nullptr) std::fclose(file);
    std::vector<unsigned char> contents;
    const bool read =
        written && os::readRegularFile(path, 1024, contents) && std::string(contents.begin(), contents.end()) == text;
    check(read, "a regular file is read whole");
    std::vector<unsigned char> untouched = {42};
    // The limit here is 17, one less than the file's 18 bytes. The vector must still hold its 42
    // after all four refusals.
    const bool refused = !os::readRegularFile(path, sizeof text - 2, untouched) &&
                         !os::readRegularFile(base, 1 << 20, untouched) &&
                         !os::readRegularFile(base + "missing.tun", 1 << 20, untouched) &&
                         !os::readRegularFile("NUL", 1 << 20, untouched) && untouched == std::vector<unsigned char>{42};
    check(refused, "too large, a folder, a missing file and a device are refused");
    std::remove(path.c_str());
}

void timer() {
    std::atomic<int> ticks{0};
    // The callback captures nothing and reaches the counter through the user pointer, so ticks
    // must outlive the timer. It is atomic because the timer thread adds while this thread polls.
    const int id = os::startTimer(
        5, [](void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }, &ticks);
    // Not a timing test: only that ticks arrive at all, within a generous wait.
    for (int waited = 0; ticks.load() < 3 && waited < 10000; waited += 10) os::sleepMs(10);
    os::stopTimer(id);
    // The thread is queried right after stopTimer, so it must have ended by the time that call
    // returns.
    check(id > 0 && ticks.load() >= 3 && !os::timerThreadRunning(), "the timer thread ticks and ends with its timer");
}

void notifier() {
    // No display under a headless wine: the text must still be reported.
    os::notifier().errorBox("Zarvel probe", "headless message");
    check(!os::notifier().askYesNo("Overwrite?", "Zarvel probe"), "questions without a display are answered No");
}

}  // namespace

int main() {
    settingsStore();
    // Kept until the end because the later groups print lines of their own and the stored line
    // must come last.
    const std::string stored = systemSettings();
    moduleFolder();
    regularFiles();
    timer();
    notifier();
    std::printf("stored %s=%s\n", kSystemSettingsValue, stored.c_str());
    return failures;
}
