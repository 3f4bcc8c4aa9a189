#if defined(_WIN32)

#include <windows.h>

#include <new>
#include <vector>

#include "platform/os/SettingsStore.h"
#include "platform/os/WideText_win32.h"

namespace os {

namespace {

enum class ValueRead { Found, Absent, Unreadable };

// Same rule as the settings file: no '=' and no control characters.
bool validName(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '=' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// The registry path of a key: '/' is accepted as a level separator like '\'.
// False when the key is empty, holds NUL, is not UTF-8 or leaves its root
// (an empty level, "." or "..", a leading separator).
bool keyPath(const std::string& key, std::wstring& path) {
    if (key.empty() || key.find('\0') != std::string::npos) return false;
    std::string normal = key;
    for (char& c : normal)
        if (c == '/') c = '\\';
    std::size_t start = 0;
    while (start <= normal.size()) {
        std::size_t end = normal.find('\\', start);
        if (end == std::string::npos) end = normal.size();
        const std::string level = normal.substr(start, end - start);
        if (level.empty() || level == "." || level == "..") return false;
        start = end + 1;
    }
    return win32::toWide(normal, path);
}

bool isMissing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// Reads one string value under root\path. A value of another type, or one
// that is not valid UTF-16, reads as absent (it is malformed for us); a
// value larger than kMaxSettingsFileBytes is unreadable.
ValueRead readValue(HKEY root, const std::wstring& path, const std::wstring& name, std::string& value) {
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (opened != ERROR_SUCCESS) return isMissing(opened) ? ValueRead::Absent : ValueRead::Unreadable;

    auto isText = [](DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; };
    ValueRead result = ValueRead::Unreadable;  // also when the value keeps changing size
    std::vector<wchar_t> data;
    // The value may grow between asking its size and reading it: ask again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD bytes = 0;
        LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
        if (status != ERROR_SUCCESS) {
            result = isMissing(status) ? ValueRead::Absent : ValueRead::Unreadable;
            break;
        }
        if (!isText(type)) {
            result = ValueRead::Absent;
            break;
        }
        if (bytes > kMaxSettingsFileBytes) break;
        data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = bytes;
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) {
            result = isMissing(status) ? ValueRead::Absent : ValueRead::Unreadable;
            break;
        }
        if (!isText(type)) {
            result = ValueRead::Absent;
            break;
        }
        std::size_t count = got / sizeof(wchar_t);
        // The stored terminator is not part of the text.
        if (count > 0 && data[count - 1] == L'\0') --count;
        result = win32::toUtf8(data.data(), count, value) ? ValueRead::Found : ValueRead::Absent;
        break;
    }
    RegCloseKey(key);
    return result;
}

}  // namespace

// HKEY_CURRENT_USER first; HKEY_LOCAL_MACHINE only when the user's key or
// value is missing (an unreadable user value is not masked by the machine's).
SettingsRead readSetting(const std::string& key, const std::string& name, std::string& value) try {
    std::wstring path;
    if (!keyPath(key, path)) return SettingsRead::Unreadable;
    std::wstring wideName;
    if (!validName(name) || !win32::toWide(name, wideName)) return SettingsRead::Absent;
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        std::string found;
        switch (readValue(root, path, wideName, found)) {
            case ValueRead::Found:
                value = std::move(found);
                return SettingsRead::Found;
            case ValueRead::Unreadable:
                return SettingsRead::Unreadable;
            case ValueRead::Absent:
                break;
        }
    }
    return SettingsRead::Absent;
} catch (const std::bad_alloc&) {
    return SettingsRead::Unreadable;
}

// A REG_SZ value under HKEY_CURRENT_USER, with its terminator; the registry
// replaces a value in one step.
bool writeSetting(const std::string& key, const std::string& name, const std::string& value) try {
    std::wstring path;
    std::wstring wideName;
    std::wstring text;
    if (!keyPath(key, path) || !validName(name) || !win32::toWide(name, wideName) || !win32::toWide(value, text))
        return false;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (bytes > static_cast<std::size_t>(kMaxSettingsFileBytes)) return false;

    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS status = RegSetValueExW(handle, wideName.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(bytes));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
} catch (const std::bad_alloc&) {
    return false;
}

}  // namespace os

#endif  // _WIN32
