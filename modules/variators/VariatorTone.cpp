#include "modules/variators/VariatorTone.h"

#include <algorithm>

#include "framework/audio/InBuffer2.h"
#include "modules/variators/VariatorMath.h"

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
        if (settledFor(count, levelStream, panStream, level, pan, slope)) {
            pannedSlope_ = slope;
            outputA_->commitStereo();
            return;
        }
        for (int base = 0, end = 0; base < count; base = end) {
            tick(base);
            end = tickEnd(base, count);
            // Where the ramp of a sounding input would leave it (addRamped()).
            level = level + static_cast<float>(end - base) * slope;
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

bool VariatorTone_c::settledFor(int count, const float* levelStream, const float* panStream, float level, float pan,
                                float& slope) const {
    const int ticks = ticksIn(count);
    const int first = tickContinues(0) ? 1 : 0;
    // A tick carried from the call before ramps with the slope it has. (A
    // ramp that a whole tick leaves unchanged leaves a shorter one too.)
    constexpr float kTick = static_cast<float>(kControlDivider);
    if (ticks <= first || (first == 1 && level + kTick * slope != level)) return false;
    const float levelValue = levelStream[first];
    const float panValue = panStream[first];
    const int rest = ticks - first;
    if (!variator::allEqual(levelStream + first, rest, levelValue) ||
        !variator::allEqual(panStream + first, rest, panValue))
        return false;
    const float next = (levelValue - level) * kRampPerSample;
    if (level + kTick * next != level || smoothPan(pan, panValue) != pan) return false;
    slope = next;
    return true;
}
