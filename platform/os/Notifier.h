// Message boxes. The installed Notifier shows them; the headless default
// writes them to standard error and answers every question "No" (false),
// which leaves everything unchanged. Tests install a scripted notifier; an
// editor may install one that draws in its window.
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

// The installed notifier, or the headless default.
Notifier& notifier();

// Installs n for every thread; nullptr restores the headless default. The
// caller keeps n alive until it has been replaced and no call into it can
// still be running.
void setNotifier(Notifier* n);

}  // namespace os
