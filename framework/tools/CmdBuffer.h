// Fixed-capacity queue of small command records that carry work from one
// side of the plug-in to the other (the audio queue, drained at the start of
// every block; the idle queue, drained on the user-interface side), on the
// plug-in's one bounded ring (MpscRing.h).
//
// Threads: any number of producers push, and one consumer at a time (the
// queue's owner: the audio side for the audio queue, the user-interface side
// under the plug-in's lock for the idle queue) pops. Nothing here waits and
// nothing is allocated after construction. The push modes act at the push:
// a repeat folds into the equal command already waiting, so that repeats
// never fill the queue. Producers keep their own order. A push refused
// because the queue is full is counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "framework/tools/CommandCodes.h"
#include "framework/tools/MpscRing.h"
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
        kReplace = 0,  // the command waits once, in the place of the newest: equal ones queued before it go
        kUnique = 1,   // queued unless an equal command waits already (true either way)
        kAppend = 2,   // queued; false when full
    };

    // Holds capacity - 1 commands (at least two).
    explicit CmdBuffer_c(int capacity);
    ~CmdBuffer_c() override;
    CmdBuffer_c(const CmdBuffer_c&) = delete;
    CmdBuffer_c& operator=(const CmdBuffer_c&) = delete;

    // Any thread. A command of type 0 is not queued. A command that is not
    // queued (full, bad mode, type 0, a unique repeat) has its owned text
    // freed. kUnique answers true, queueing nothing, when an equal command
    // waits; kReplace takes the place of an equal command that waits last
    // (nothing pushed after it), and otherwise blanks the equal commands
    // waiting and is queued. A full queue answers false and counts the push.
    bool push(BufferedCommand command, int mode);

    // ---- the consumer ----
    // Copies the oldest command out (blanked ones are passed over); the
    // caller owns its text from then on.
    bool pop(BufferedCommand& command);
    // Frees every queued command.
    void clear();

    // ---- any thread ----
    bool contains(const BufferedCommand& command);
    // Blanks every queued equal command (freeing owned texts).
    void removeEqual(const BufferedCommand& command);
    // Blanks every queued command of the type (freeing owned texts); the
    // blanked records stay in place until popped, and pop passes them over.
    void purgeType(char type);
    void purgeQueuedNotes() { purgeType(cmd::kZoneNote); }
    // Commands queued or being pushed right now (blanked ones included).
    int size() const { return static_cast<int>(ring_.size()); }
    int pending() const { return size(); }
    int capacity() const { return capacity_; }
    // Pushes refused because the queue was full.
    std::uint64_t refusals() const { return refusals_.load(std::memory_order_relaxed); }

private:
    int capacity_;
    MpscRing<BufferedCommand> ring_;
    std::atomic<std::uint64_t> refusals_{0};
};
