#if !defined(_WIN32)

#include "platform/os/Notifier.h"

namespace os {

// No message boxes without an editor window: the headless notifier.
Notifier& systemNotifier() { return headlessNotifier(); }

}  // namespace os

#endif  // !_WIN32
