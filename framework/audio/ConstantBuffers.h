// Process-wide constant fill sources, shared by every plug-in object.
#pragma once

#include "framework/audio/EngineBlock.h"

// 256 floats of 1.0: fill source of the cross-modulation buses.
const float* unityBuffer();
// 256 floats alternating -1e-7 and +1e-7, the first negative: fill source of
// the host outputs and of most buses, so that no stage sees exact zeros
// (denormals) in silence.
const float* antiDenormalPattern();

// Writes both buffers. Every plug-in object rewrites them with the same
// values, so a concurrent reader never sees anything else.
void fillConstantBuffers();
