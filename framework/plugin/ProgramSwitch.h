// The audio side's part of a program change: the host's MIDI events kept
// from a block's first program change on (and every event that arrives
// while a loader holds the audio side), the newest program the host asked
// for, the faded tail of the sound a change ends, and the counts of blocks
// answered with silence and of events that could not be kept.
//
// Lifecycle of a program change (see SynthProgramChange.cpp):
//  1. Off the audio thread, whenever the bank's program list names another
//     file, each program file of the bank is read and walked into a prepared
//     program held in memory (its part blocks kept once for all programs
//     that share them, see PartBlockPool.h); a damaged file is refused
//     there, with the reason kept for the musician. Applying a prepared
//     program changes nothing in it: it serves every later change to it.
//  2. A MIDI program change is kept here with its frame (and every event
//     after it); the host's setProgram, from any thread while blocks run,
//     leaves its program here for the start of the next block.
//  3. The block renders up to the change's frame, renders a few
//     milliseconds of the old sound ahead into the tail and fades it out,
//     applies the prepared program (no file is read; the audio side waits
//     for no lock: when another thread holds one, the change and the events
//     behind it wait for the next block), then renders on with the kept
//     events; the tail is added over the first frames of the new sound.
//  4. The user-interface side finishes what belongs there (lists, names,
//     the host's display, the editor, the layers' stored programs).
// A later step that must allocate for a program (an effect's delay memory)
// belongs to step 1: it is done into the prepared program, which step 3
// only swaps in.
//
// A state the host loads (setChunk) while blocks run takes the same road:
// walked off the audio thread, offered, applied by the audio thread at the
// start of a block, finished on the host's thread.
//
// Threads: everything is the audio thread's except requestProgram,
// pendingRequest, the state's offer and collection and the counts, which
// any thread may call.
#pragma once

#include <atomic>
#include <cstdint>

class ProgramSwitch_c {
public:
    struct Event {
        int frame = 0;
        unsigned char message[4] = {};
    };
    static constexpr int kCapacity = 4096;
    static constexpr int kMaxTailFrames = 1024;
    static constexpr int kTailChannels = 8;
    // The tail's length in seconds.
    static constexpr double kTailSeconds = 0.003;

    static bool isProgramChange(const unsigned char message[4]) { return (message[0] & 0xF0) == 0xC0; }
    // Controller 32: the bank folder's select.
    static bool isBankSelect(const unsigned char message[4]) { return (message[0] & 0xF0) == 0xB0 && message[1] == 32; }

    // ---- kept events (audio thread) ----
    // Keeps the event after those kept; false (and counted as dropped) when full.
    bool hold(int frame, const unsigned char message[4]);
    int heldCount() const { return count_; }
    const Event& held(int i) const { return events_[i]; }
    // Forgets the first n kept events.
    void dropFront(int n);
    // The block of `frames` frames ended: the events kept on start where
    // the next block starts (an event due earlier plays at its first frame).
    void endBlock(int frames);

    // ---- the host's program (any thread) ----
    void requestProgram(int program) { request_.store(program); }
    int pendingRequest() const { return request_.load(); }
    // The request is done with, unless a newer one came.
    void clearRequest(int program) { request_.compare_exchange_strong(program, -1); }

    // ---- a bank select of another folder ----
    // The audio side posts the select (marked waiting) to the user-interface
    // side, which reads that folder's programs, asks for its first program to
    // be applied again (even where that number plays) and marks the select
    // answered; offline the audio side waits for the answer at the select's
    // frame. Any thread.
    void postFolderSelect() { folderSelectWaits_.store(true); }
    void answerFolderSelect() { folderSelectWaits_.store(false); }
    bool folderSelectWaits() const { return folderSelectWaits_.load(); }
    void requestReload(int program) { reload_.store(program); }
    int pendingReload() const { return reload_.load(); }
    void clearReload(int program) { reload_.compare_exchange_strong(program, -1); }

    // ---- the faded tail (audio thread) ----
    static int tailFrames(double sampleRate);
    // Where the old sound is rendered ahead (not the tail that plays now).
    float* tailChannel(int channel) { return tails_[1 - playing_][channel]; }
    // The first `frames` frames of the tailChannel buffers hold the old
    // sound rendered ahead: they fade out over them, to be added from now on,
    // with what a tail still playing had left to play (a change that comes
    // before the last one's fade has ended cuts neither sound short).
    void startTail(int frames, int channels);
    bool tailActive() const { return tailPosition_ < tailLength_; }
    // Adds the next frames of the tail into the outputs (the channels the
    // tail has; null outputs are skipped).
    void mixTail(float* const* outputs, int channels, int frames);

    // ---- a state the host loads while blocks run ----
    // The user-interface side offers a walked state; the audio side takes it
    // at a block's start, applies it and leaves the result. The offer can be
    // taken back only before the audio side has taken it.
    enum StateStage : int { kNoState = 0, kStateOffered = 1, kStateTaken = 2, kStateDone = 3 };
    void offerState() { stateStage_.store(kStateOffered); }
    bool takeState() { return moveState(kStateOffered, kStateTaken); }
    bool withdrawState() { return moveState(kStateOffered, kNoState); }
    void finishState(int result) {
        stateResult_ = result;
        stateStage_.store(kStateDone);
    }
    int stateStage() const { return stateStage_.load(); }
    // After kStateDone: the apply's result; the stage goes back to none.
    int collectState() {
        const int result = stateResult_;
        stateStage_.store(kNoState);
        return result;
    }

    // Something for the next block to do.
    bool busy() const {
        return count_ > 0 || request_.load() >= 0 || reload_.load() >= 0 || tailActive() ||
               stateStage_.load() == kStateOffered;
    }

    // ---- counts (any thread) ----
    void countSilencedBlock() { silencedBlocks_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t silencedBlocks() const { return silencedBlocks_.load(std::memory_order_relaxed); }
    std::uint64_t droppedEvents() const { return droppedEvents_.load(std::memory_order_relaxed); }

private:
    bool moveState(int from, int to) { return stateStage_.compare_exchange_strong(from, to); }
    Event events_[kCapacity];
    int count_ = 0;
    std::atomic<int> request_{-1};
    std::atomic<int> reload_{-1};
    std::atomic<bool> folderSelectWaits_{false};
    float tails_[2][kTailChannels][kMaxTailFrames] = {};
    // The fade's gains for fadeLength_ frames, worked out when the length
    // changes (the sample rate sets it).
    float fade_[kMaxTailFrames] = {};
    int fadeLength_ = -1;
    int playing_ = 0;  // the tails_ buffer mixTail reads
    int tailChannels_ = 0;
    int tailLength_ = 0;
    int tailPosition_ = 0;
    std::atomic<std::uint64_t> silencedBlocks_{0};
    std::atomic<std::uint64_t> droppedEvents_{0};
    std::atomic<int> stateStage_{kNoState};
    int stateResult_ = 0;  // written before the stage turns kStateDone
};
