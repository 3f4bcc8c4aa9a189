// Scripted stand-ins for the message boxes and file choosers of
// platform/os. Each installs itself for its lifetime and restores the
// headless default afterwards. Thread-safe: the code under test may call
// them from any thread.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/FileChooser.h"
#include "platform/os/Notifier.h"

namespace testing_support {

// Records every message box; answers questions from a queue (defaultAnswer
// once the queue is empty).
class ScriptedNotifier final : public os::Notifier {
public:
    struct Message {
        std::string title;
        std::string text;  // the error text or the question
    };

    explicit ScriptedNotifier(bool defaultAnswer = false) : defaultAnswer_(defaultAnswer) { os::setNotifier(this); }
    ~ScriptedNotifier() override { os::setNotifier(nullptr); }
    ScriptedNotifier(const ScriptedNotifier&) = delete;
    ScriptedNotifier& operator=(const ScriptedNotifier&) = delete;

    void queueAnswer(bool yes) {
        std::lock_guard<std::mutex> guard(mutex_);
        answers_.push_back(yes);
    }

    void errorBox(const std::string& title, const std::string& text) override {
        std::lock_guard<std::mutex> guard(mutex_);
        errors_.push_back({title, text});
    }

    bool askYesNo(const std::string& question, const std::string& title) override {
        std::lock_guard<std::mutex> guard(mutex_);
        questions_.push_back({title, question});
        if (answers_.empty()) return defaultAnswer_;
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    std::vector<Message> errors() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return errors_;
    }
    std::vector<Message> questions() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return questions_;
    }

private:
    mutable std::mutex mutex_;
    bool defaultAnswer_;
    std::deque<bool> answers_;
    std::vector<Message> errors_;
    std::vector<Message> questions_;
};

// Records every request; answers from a queue of paths (an empty path means
// "cancelled"; cancelled once the queue is empty).
class ScriptedFileChooser final : public os::FileChooser {
public:
    ScriptedFileChooser() { os::setFileChooser(this); }
    ~ScriptedFileChooser() override { os::setFileChooser(nullptr); }
    ScriptedFileChooser(const ScriptedFileChooser&) = delete;
    ScriptedFileChooser& operator=(const ScriptedFileChooser&) = delete;

    void queueChoice(const std::string& path) {
        std::lock_guard<std::mutex> guard(mutex_);
        choices_.push_back(path);
    }

    bool run(const os::FileChooserRequest& request, std::string& chosenPath) override {
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(request);
        if (choices_.empty()) return false;
        const std::string choice = choices_.front();
        choices_.pop_front();
        if (choice.empty()) return false;
        chosenPath = choice;
        return true;
    }

    std::vector<os::FileChooserRequest> requests() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> choices_;
    std::vector<os::FileChooserRequest> requests_;
};

}  // namespace testing_support
