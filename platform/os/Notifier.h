// Message boxes and questions. The notifier of the plug-in call in progress
// on the calling thread shows them (an open editor shows them in its
// window, see NotifierScope); else the installed Notifier; without one, the
// system's: on Windows a message box when the session is interactive, else
// (and on other systems) the headless notifier, which writes to standard
// error and answers every question "No" (false), leaving everything
// unchanged. Tests install a scripted notifier.
//
// A question is asked with ask, whose answer may come later: the action it
// guards goes on in the answer's function, so that a notifier that shows
// the question in the editor never holds the host's call while the user
// thinks. Never call on the audio thread.
#pragma once

#include <functional>
#include <string>

namespace os {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows a message; returns without waiting for the user where the
    // notifier can (a box in the editor), else once the box is closed.
    virtual void errorBox(const std::string& title, const std::string& text) = 0;
    // Asks and answers at once: true for Yes. A notifier that cannot answer
    // at once answers "No".
    virtual bool askYesNo(const std::string& question, const std::string& title) = 0;
    // Asks; answered (true for Yes) runs once the user has answered, on the
    // user-interface thread, within a later call of the host (or before ask
    // returns, for a notifier that answers at once). A question that is
    // never answered (the editor closed meanwhile) never calls answered:
    // like "No", it changes nothing. Here: askYesNo, at once.
    virtual void ask(const std::string& question, const std::string& title, std::function<void(bool)> answered) {
        const bool yes = askYesNo(question, title);
        if (answered) answered(yes);
    }
};

// The notifier of the calling thread's plug-in call, else processNotifier().
Notifier& notifier();

// The installed notifier, or systemNotifier().
Notifier& processNotifier();

// The default when none is installed (see above).
Notifier& systemNotifier();

// Standard error and "No" answers; never destroyed.
Notifier& headlessNotifier();

// Installs n for every thread; nullptr restores the headless default. The
// caller keeps n alive until it has been replaced and no call into it can
// still be running.
void setNotifier(Notifier* n);

// For its lifetime, n (when not null) is the calling thread's notifier:
// the plug-in's entry points set the notifier of their instance's editor,
// so that a message raised anywhere inside the call reaches the editor of
// that instance. Scopes nest; nothing is allocated.
class NotifierScope {
public:
    explicit NotifierScope(Notifier* n);
    ~NotifierScope();
    NotifierScope(const NotifierScope&) = delete;
    NotifierScope& operator=(const NotifierScope&) = delete;

private:
    bool set_ = false;
    void* previous_ = nullptr;
};

}  // namespace os
