// Fixed-capacity queue of small command records that carry work from one
// side of the plug-in to the other (the audio queue, drained at the start of
// every block; the idle queue, drained on the user-interface side).
//
// Threads: any number of producers push, and one consumer at a time (the
// queue's owner: the audio side for the audio queue, the user-interface side
// under the plug-in's lock for the idle queue) pops and queries. Nothing
// here waits: a push reserves its place and a cell with atomics, and the
// consumer moves pushed records into an area only it touches, where the push
// modes (replace, unique) and the purges take effect. Producers keep their
// own order; the consumer sees every record once its producer has finished
// the push. Nothing is allocated after construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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

    // Holds capacity - 1 commands.
    explicit CmdBuffer_c(int capacity);
    ~CmdBuffer_c() override;
    CmdBuffer_c(const CmdBuffer_c&) = delete;
    CmdBuffer_c& operator=(const CmdBuffer_c&) = delete;

    // Any thread. A command of type 0 is not queued. A command that is not
    // queued (full, bad mode, type 0) has its owned text freed. The mode
    // acts when the consumer takes the command in: kReplace removes the
    // equal commands queued before it, kUnique drops it when an equal one
    // is queued before it.
    bool push(BufferedCommand command, int mode);

    // ---- the consumer ----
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
    int size();

    int capacity() const { return capacity_; }
    // Any thread: commands queued or being pushed right now.
    int pending() const { return reserved_.load(std::memory_order_acquire); }

private:
    // A pushed command waiting for the consumer: the cell's sequence says
    // whether it is free for the push at a position or holds that push.
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        BufferedCommand command;
        int mode = kAppend;
    };
    // Moves the finished pushes into the consumer's area, applying their modes.
    void takeInPushes();
    void appendTaken(const BufferedCommand& command, int mode);
    bool containsTaken(const BufferedCommand& command) const;
    int removeEqualTaken(const BufferedCommand& command);
    int next(int index) const { return index + 1 >= capacity_ ? 0 : index + 1; }

    int capacity_;
    // Commands queued or being pushed (at most capacity - 1).
    std::atomic<int> reserved_{0};
    // Pushes: cells taken in order of their positions.
    Cell* cells_ = nullptr;
    std::atomic<std::size_t> pushPosition_{0};
    std::size_t takePosition_ = 0;  // consumer
    // The consumer's area: a ring of taken commands.
    BufferedCommand* records_ = nullptr;
    int write_ = 0;
    int read_ = 0;
};
