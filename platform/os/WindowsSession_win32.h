// Whether this process can show windows to a user.
#pragma once

#if defined(_WIN32)

namespace os::win32 {

// True when the process's window station is visible (an interactive logon);
// false for services and other sessions without a desktop, where a dialog
// would wait for a user who cannot see it.
bool interactiveSession();

}  // namespace os::win32

#endif  // _WIN32
