/*
 * Forwards time, random draws, message boxes, sleep and settings to the os layer, adapting
 * arguments and results on the way. Settings go through kRegistryKey as plain text or as
 * hexadecimal. The hex writer and decodeRegistryHex share the limit kMaxRegistryHexChars, so a
 * block accepted for writing decodes back whole. The string reader clears its buffer before the
 * lookup, while the hex reader touches the block only after the value is found.
 */
#include "framework/tools/OsLib.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/os/Clock.h"
#include "platform/os/Notifier.h"
#include "platform/os/Random.h"
#include "platform/os/SettingsStore.h"

namespace {

// Building a std::string from a null pointer is undefined, so null is caught here for the callers
// below.
std::string textOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Upper-case hexadecimal digits; any other character reads as 0.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

std::uint64_t OsLib_c::milliseconds() const { return os::monotonicMs(); }

int OsLib_c::random() const { return os::random15(); }
void OsLib_c::skipRandom(int draws) const {
    // The check comes before the cast because -1 would turn into 4294967295 draws.
    if (draws > 0) os::skipRandom(static_cast<std::uint32_t>(draws));
}

// The factor is a rounded reciprocal, so min holds the upper limit against a product just above 1.
float OsLib_c::random01() const { return std::min(1.0f, static_cast<float>(random()) * (1.0f / 32767.0f)); }

float OsLib_c::randomBipolar() const {
    // A draw of 0 gives -1 and 32767 gives 1; the middle draws 16383 and 16384 fall just either
    // side of 0.
    return std::clamp(static_cast<float>(random()) * (2.0f / 32767.0f) - 1.0f, -1.0f, 1.0f);
}

void OsLib_c::errorBox(const char* title, const char* text) const {
    os::notifier().errorBox(textOrEmpty(title), textOrEmpty(text));
}

bool OsLib_c::askYesNo(const char* question, const char* title) const {
    return os::notifier().askYesNo(textOrEmpty(question), textOrEmpty(title));
}

void OsLib_c::ask(const char* question, const char* title, std::function<void(bool)> answered) const {
    os::notifier().ask(textOrEmpty(question), textOrEmpty(title), std::move(answered));
}

void OsLib_c::sleep(std::uint32_t ms) const { os::sleepMs(ms); }

bool OsLib_c::readRegistryString(const char* valueName, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) return false;
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    if (valueName == nullptr) return false;
    std::string value;
    if (os::readSetting(kRegistryKey, valueName, value) != os::SettingsRead::Found) return false;
    // One byte is kept for the terminator: with size 8, a value of 10 characters is cut to 7.
    const std::size_t count = std::min(value.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, value.data(), count);
    buffer[count] = '\0';
    return true;
}

bool OsLib_c::writeRegistryString(const char* valueName, const char* text) const {
    if (valueName == nullptr) return false;
    return os::writeSetting(kRegistryKey, valueName, textOrEmpty(text));
}

bool OsLib_c::readRegistryHex(const char* valueName, std::vector<unsigned char>& block) const {
    if (valueName == nullptr) return false;
    std::string text;
    if (os::readSetting(kRegistryKey, valueName, text) != os::SettingsRead::Found) return false;
    decodeRegistryHex(text, block);
    return true;
}

void OsLib_c::decodeRegistryHex(const std::string& text, std::vector<unsigned char>& block) {
    const std::size_t characters = std::min(text.size(), static_cast<std::size_t>(kMaxRegistryHexChars));
    // Halving rounds down, so 5 characters give 2 bytes and index 2 * i + 1 stays inside text.
    std::vector<unsigned char> decoded(characters / 2);
    for (std::size_t i = 0; i < decoded.size(); ++i)
        decoded[i] = static_cast<unsigned char>(hexDigitValue(text[2 * i]) * 16 + hexDigitValue(text[2 * i + 1]));
    block = std::move(decoded);
}

bool OsLib_c::writeRegistryHex(const char* valueName, const void* block, int length) const {
    if (valueName == nullptr || length < 0 || (block == nullptr && length > 0)) return false;
    // The limit halves to 8191 bytes, or 16382 characters; 8192 bytes would need 16384, one more
    // than the reader takes.
    if (length > kMaxRegistryHexChars / 2) return false;
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(block);
    std::string text;
    text.reserve(static_cast<std::size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return os::writeSetting(kRegistryKey, valueName, text);
}
