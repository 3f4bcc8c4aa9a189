// UTF-8 <-> UTF-16 for the Windows backends. Text inside the engine is UTF-8;
// the wide ("W") Windows functions take UTF-16.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <climits>
#include <string>

namespace os::win32 {

// Converts UTF-8 to UTF-16. False when text is not valid UTF-8 or is too
// long for the conversion functions (wide then unchanged).
inline bool toWide(const std::string& text, std::wstring& wide) {
    if (text.empty()) {
        wide.clear();
        return true;
    }
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return false;
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), length) != length)
        return false;
    wide = std::move(result);
    return true;
}

// Converts UTF-16 to UTF-8. False when wide holds an unpaired surrogate
// (text then unchanged).
inline bool toUtf8(const wchar_t* wide, std::size_t count, std::string& text) {
    if (count == 0) {
        text.clear();
        return true;
    }
    if (count > static_cast<std::size_t>(INT_MAX)) return false;
    const int size = static_cast<int>(count);
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    std::string result(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, size, result.data(), length, nullptr, nullptr) !=
        length)
        return false;
    text = std::move(result);
    return true;
}

inline bool toUtf8(const std::wstring& wide, std::string& text) { return toUtf8(wide.data(), wide.size(), text); }

// For text that is only shown: bytes that are not UTF-8 become U+FFFD.
inline std::wstring toWideForDisplay(const std::string& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

}  // namespace os::win32

#endif  // _WIN32
