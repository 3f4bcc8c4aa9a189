// The process-wide random number generator of the Parts: 15-bit values,
// 0 ... 32767 on every platform. Lock-free and wait-free; safe on the audio
// thread and from several threads at once (each call gets its own draw).
#pragma once

#include <cstdint>

namespace os {

// Restarts the sequence; the same seed gives the same sequence of draws in
// one thread.
void seedRandom(std::uint32_t seed);

// 0 ... 32767 inclusive.
int random15();

}  // namespace os
