#if !defined(_WIN32)

#include "platform/os/FileChooser.h"

namespace os {

// No dialogs without an editor window: the headless chooser.
FileChooser& systemFileChooser() { return headlessFileChooser(); }

}  // namespace os

#endif  // !_WIN32
