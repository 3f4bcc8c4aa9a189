// Base of every signal processor: the per-voice filters, saturator and
// balance split (VariatorTone_c) and the per-layer effects (VariatorInst_c).
//
// A processor reads its input bus (Part_c::setInput; a second input through
// setSecondInput) and writes its first output bus (setOutputs). Buses are
// owned by the voice, the layer or the plug-in, never by the processor. The
// constructor sets the patch-bay flag, so that every note start asks the
// owning plug-in's patch bay for the buses unless setOutputs fixed them.
//
// Entry points for the owner, per render chunk of `count` frames:
//   - layer, effect slot switched on:  processFromInput(count)
//   - layer, effect slot switched off: passThrough(count)
//   - voice: render(count) directly (never the tail path)
// processWithTail keeps an effect sounding for getTailTime() seconds after
// its input went quiet, in whole chunks; the chunks after that only advance
// what runs with time (advanceSilence).
//
// Thread: every operation here runs on the audio thread inside the layer's
// render and allocates nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "framework/parts/Part.h"

class VariatorBase_c : public Part_c {
public:
    // Default tail after the input stops, seconds.
    static constexpr float kDefaultTailSeconds = 0.1f;

    VariatorBase_c();
    ~VariatorBase_c() override = default;

    // Renders this chunk as the input and the tail require: with the input
    // active, always (raising freshStart through beginSound after silence
    // with no tail pending); after it stopped, for getTailTime() x sample
    // rate samples counted from the first inactive call, in whole chunks.
    // A part that has not sounded since it joined has no tail: what it
    // played before it left is not played again. True when render ran.
    virtual bool processWithTail(bool inputActive, int count);
    // Processes count frames from the input bus into the output bus. The
    // base renders nothing.
    virtual void render(int count);
    // processWithTail with inputActive = the input bus was written in this
    // block. Nothing without an input bus.
    virtual void processFromInput(int count);
    // Bypass: adds the input bus unchanged into the output bus when both
    // exist and the input was written in this block.
    virtual void passThrough(int count);
    // Non-zero selects the kernels that also read the second input.
    virtual void setDualInputMode(int mode);
    // Seconds of tail after the input stops.
    virtual float getTailTime() const;
    // Raises freshStart: the next render starts from a clean state.
    virtual void beginSound();
    // Frames of silence the effect is not rendered for (its tail has ended,
    // or its layer sits silent): what runs with time (sweeps, counters,
    // control ticks) moves on as rendering silence would have moved it, so
    // that the next sound meets it at its place in audio time. Nothing by
    // default.
    virtual void advanceSilence(std::int64_t frames);
    // The tail has died away: what its lines and filters still hold is
    // silence, so that the next sound does not meet a remnant that depends
    // on where the tail's last chunk ended. Clears the buffers by default;
    // what runs with time stays. Lines a part names in tailLines are cleared
    // a piece at a time over the silence that follows (megabytes at high
    // rates, too much for the one block where the tail ends), and whatever
    // is left at once before the part renders again.
    virtual void endTail();
    // What the part still rings has been played elsewhere (the faded tail
    // of a program change): it ends now, as at its tail's end, and its next
    // sound starts fresh. What runs with time stays.
    void cutTail();
    // Frames of silence the owner passes without processWithTail (a silent
    // layer): clears the next piece of lines a tail's end left, and moves
    // what runs with time on when the part is running.
    void passSilence(std::int64_t frames);
    // Floats of lines cleared per frame of silence after a tail's end.
    static constexpr std::size_t kClearedPerFrame = 128;
    // Runs with time from its first sound after it joins (enableProcessing,
    // any thread): a part that has not sounded since does not advance, so
    // that where it joined (a program change, at a host block's start) does
    // not show in its phases.
    void enableProcessing() override;
    bool isRunning() const { return running_.load(std::memory_order_relaxed); }

    // Lines in memory the owner hands in (see handMemory). Kinds without
    // lines need nothing and always have their memory.
    // Floats of one block at this rate; 0 when the kind needs none there.
    virtual std::size_t memoryNeed(float rate) const;
    // From now on the lines live only in blocks the owner hands in: the part
    // never allocates or frees them, and without a block it is not ready and
    // the owner plays the slot dry. User-interface side, before the rate.
    virtual void handMemory();
    // Points the lines into block (memoryNeed(current rate) floats, cleared
    // to the kind's fill, see memoryFill). Allocates nothing; audio thread or
    // while the audio side stands still. Ignored unless memory is handed.
    virtual void takeMemory(float* block);
    // Detaches the lines and returns their block (nullptr when none).
    virtual float* giveBackMemory();
    // False while a handed-memory part has no block.
    virtual bool hasMemory() const;
    // The value a clean block alternates: +fill, -fill, ... from its first float.
    virtual float memoryFill() const;

    bool freshStart() const { return freshStart_; }
    bool wasActive() const { return wasActive_; }
    std::int32_t tailCount() const { return tailCount_; }
    int dualInputMode() const { return dualInputMode_; }

    // True when the bus exists and was written since the start of its block.
    static bool isWritten(const InBuffer2_c* bus);

protected:
    // The lines endTail may leave to the silence that follows: the span
    // clearBuffers fills, alternating +fill, -fill, ... from its first float
    // (zeros where fill is 0). Empty by default: endTail clears at once.
    struct LineSpan {
        float* data = nullptr;
        std::size_t floats = 0;
        float fill = 0.0f;
    };
    virtual LineSpan tailLines() const { return {}; }
    // What clearBuffers resets besides the lines of tailLines.
    virtual void clearLineState() {}
    // Fills [from, to) of the span as clearBuffers leaves it.
    static void clearSpan(const LineSpan& span, std::size_t from, std::size_t to);
    // Clears up to `most` more floats of the lines a tail's end left.
    void clearPendingLines(std::size_t most);

    bool freshStart_ = false;
    bool wasActive_ = false;
    std::int32_t tailCount_ = 0;
    int dualInputMode_ = 0;
    std::atomic<bool> running_{false};

private:
    static constexpr std::size_t kLinesClean = ~std::size_t{0};
    // Floats of tailLines already cleared since the tail's end; kLinesClean:
    // nothing pending.
    std::size_t linesCleared_ = kLinesClean;
};
