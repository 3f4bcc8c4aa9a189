#include "framework/audio/ConstantBuffers.h"

namespace {
float gUnity[kChunkFrames];
float gAntiDenormal[kChunkFrames];

float unityAt(int) { return 1.0f; }
float patternAt(int i) { return (i & 1) ? 1e-7f : -1e-7f; }

// Writes only the cells that differ, so that rewriting the buffers while the
// audio thread of another plug-in object reads them never races: after the
// first fill no cell is written again.
void fill() {
    for (int i = 0; i < kChunkFrames; ++i) {
        if (gUnity[i] != unityAt(i)) gUnity[i] = unityAt(i);
        if (gAntiDenormal[i] != patternAt(i)) gAntiDenormal[i] = patternAt(i);
    }
}

// Filled when the library is loaded, before any plug-in object exists.
const bool gFilledOnLoad = (fill(), true);
}  // namespace

const float* unityBuffer() { return gUnity; }
const float* antiDenormalPattern() { return gAntiDenormal; }

void fillConstantBuffers() { fill(); }
