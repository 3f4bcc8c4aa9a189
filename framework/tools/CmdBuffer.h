// Fixed-capacity ring queue of small command records that carry work from
// one side of the plug-in to the other (the audio queue, drained at the start
// of every block; the idle queue, drained on the user-interface side).
//
// Threads: every push, purge, pop and query takes the queue's own lock; the
// lock is held only while records are copied, never while a command runs.
// Nothing is allocated after construction.
#pragma once

#include <cstdint>
#include <mutex>

#include "framework/tools/CommandCodes.h"
#include "framework/tools/Tool.h"

struct BufferedCommand {
    char type = 0;  // 0: empty (a blanked command is skipped)
    std::int16_t a = 0;
    std::int16_t b = 0;
    std::int16_t c = 0;
    void* pointer1 = nullptr;
    void* pointer2 = nullptr;
    unsigned char midi[4] = {0, 0, 0, 0};
    // pointer1 is a text made with new[] that the command owns; every path
    // that discards the command frees it.
    bool ownsText = false;

    // Every field equal, or both host program changes (only the newest waits).
    bool equals(const BufferedCommand& other) const;
    // Frees an owned text and forgets it.
    void releaseText();
};

class CmdBuffer_c : public Tool_c {
public:
    enum PushMode {
        kReplace = 0,  // first removes every queued equal command, then appends
        kUnique = 1,   // appends unless an equal command is queued (true either way)
        kAppend = 2,   // appends; false when full
    };

    explicit CmdBuffer_c(int capacity);
    ~CmdBuffer_c() override;
    CmdBuffer_c(const CmdBuffer_c&) = delete;
    CmdBuffer_c& operator=(const CmdBuffer_c&) = delete;

    // A command of type 0 is not queued. A command that is not queued (full,
    // bad mode, type 0) has its owned text freed.
    bool push(BufferedCommand command, int mode);
    // Copies the oldest command out; the caller owns its text from then on.
    bool pop(BufferedCommand& command);
    bool contains(const BufferedCommand& command);
    void removeEqual(const BufferedCommand& command);
    // Blanks every queued command of the type (freeing owned texts); the
    // blanked records stay in place and are skipped.
    void purgeType(char type);
    void purgeQueuedNotes() { purgeType(cmd::kZoneNote); }
    // Frees every queued command.
    void clear();

    int capacity() const { return capacity_; }
    int size();

private:
    bool containsLocked(const BufferedCommand& command) const;
    void removeEqualLocked(const BufferedCommand& command);
    int next(int index) const { return index + 1 >= capacity_ ? 0 : index + 1; }

    int capacity_;
    BufferedCommand* records_ = nullptr;
    int write_ = 0;
    int read_ = 0;
    std::mutex mutex_;
};
