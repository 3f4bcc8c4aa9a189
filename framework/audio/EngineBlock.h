// Fixed sizes of the engine's inner loop.
#pragma once

// A layer renders its voices in chunks of at most this many frames; every
// bus holds one chunk.
constexpr int kChunkFrames = 256;

// Modulators run at one eighth of the sample rate; processors update their
// control values every this many samples.
constexpr int kControlDivider = 8;
static_assert((kControlDivider & (kControlDivider - 1)) == 0, "the control divider is a power of two");

// The largest host block the plug-in allocates for. A host block that is
// longer is rendered in pieces of at most this many frames.
constexpr int kMaxBlockFrames = 8192;
