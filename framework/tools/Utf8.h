// UTF-8 as names and texts carry it: how long a letter is, from its first
// byte, for cutting and checking texts between letters.
#pragma once

namespace utf8 {

// The bytes of the letter a byte starts (1 for ASCII); 0 for a byte that
// starts none (a continuation byte, or one no letter begins with).
constexpr int letterLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
}

constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace utf8
