#include "modules/variators/VariatorTone.h"

#include <algorithm>

#include "framework/audio/InBuffer2.h"

void VariatorTone_c::startNote(int row, Note_c note, bool retrigger) {
    Part_c::startNote(row, note, retrigger);
    updateParameters(kNoteStart, row, -1);
}

void VariatorTone_c::mixToOutput(int) {}

void VariatorTone_c::setControlStream(ControlStream which, const float* values) {
    if (which >= 0 && which < kStreamCount) streams_[which] = values;
}

const float* VariatorTone_c::controlStream(ControlStream which) const {
    return which >= 0 && which < kStreamCount ? streams_[which] : nullptr;
}

void VariatorTone_c::renderPanned(int count, const float* levelStream, const float* panStream, float& levelState,
                                  float& panState) {
    if (!input_ || !outputA_ || !levelStream || !panStream || count < 0) return;
    float* in = nullptr;
    if (!input_->monoReadPointer(&in, false, count)) return;
    float* left = nullptr;
    float* right = nullptr;
    if (!outputA_->stereoWritePointers(&left, &right, count)) return;
    float level = levelState;
    float pan = panState;
    float slope = pannedSlope_;
    // A tick that began in an earlier call keeps its slope and pan; its
    // values are skipped.
    auto tick = [&](int base) {
        if (tickContinues(base)) {
            ++panStream;
            ++levelStream;
            return;
        }
        pan = smoothPan(pan, *panStream++);
        slope = (*levelStream++ - level) * kRampPerSample;
    };
    if (!input_->hasContent()) {
        // Nothing reached the input this block (it holds only the
        // anti-denormal pattern): the ramp and the smoothing move on as if
        // it had rendered, and the output takes no samples.
        for (int base = 0, end = 0; base < count; base = end) {
            tick(base);
            // Once a step leaves the level unchanged, the tick's remaining
            // steps (the same addition) do too.
            end = tickEnd(base, count);
            for (int i = base; i < end; ++i) {
                const float next = level + slope;
                if (next == level) break;
                level = next;
            }
        }
        levelState = level;
        panState = pan;
        pannedSlope_ = slope;
        outputA_->commitStereo();
        return;
    }
    for (int base = 0, end = 0; base < count; base = end) {
        tick(base);
        end = tickEnd(base, count);
        level = addPanned(in, left, right, base, end, level, slope, pan);
    }
    levelState = level;
    panState = pan;
    pannedSlope_ = slope;
    outputA_->commitStereo();
}
