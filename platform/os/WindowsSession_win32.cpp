/*
 * Asks Windows for the flags of the process's window station and reports its visible bit; a failed
 * query counts as not interactive.
 */
#if defined(_WIN32)

#include "platform/os/WindowsSession_win32.h"

#include <windows.h>

namespace os::win32 {

bool interactiveSession() {
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr) return false;
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) == 0) return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace os::win32

#endif  // _WIN32
