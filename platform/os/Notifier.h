// Message boxes. The installed Notifier shows them; without one, the
// system's: on Windows a message box when the session is interactive, else
// (and on other systems) the headless notifier, which writes to standard
// error and answers every question "No" (false), leaving everything
// unchanged. Tests install a scripted notifier; an editor may install one
// that draws in its window.
//
// A message box blocks: never call on the audio thread.
#pragma once

#include <string>

namespace os {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void errorBox(const std::string& title, const std::string& text) = 0;
    // True for Yes.
    virtual bool askYesNo(const std::string& question, const std::string& title) = 0;
};

// The installed notifier, or systemNotifier().
Notifier& notifier();

// The default when none is installed (see above).
Notifier& systemNotifier();

// Standard error and "No" answers; never destroyed.
Notifier& headlessNotifier();

// Installs n for every thread; nullptr restores the headless default. The
// caller keeps n alive until it has been replaced and no call into it can
// still be running.
void setNotifier(Notifier* n);

}  // namespace os
