// Small bit sets.
//
// Flags_c: the display flags of a parameter definition (ParamDef::flags). A
// 32-bit word of which only the low 16 bits carry meaning; clear() also drops
// everything above bit 15.
//
// Flags128_c: one bit per MIDI note 0..127 (the chord memory's note set). Bit
// i lives in bit i % 32 of word i / 32. Indexes outside 0..127 are ignored by
// set() and answer false from test().
//
// Neither type locks; the owner serialises writers.
#pragma once

#include <cstdint>

class Flags_c {
public:
    constexpr Flags_c() = default;

    // ORs the given bits in.
    constexpr void set(uint32_t bits) { word_ |= bits; }
    // Keeps only what is in 0xFFFF minus bits.
    constexpr void clear(uint32_t bits) { word_ &= (kUsedBits & ~bits); }
    // Sets the bits when on is true, otherwise clears them.
    constexpr void assign(uint32_t bits, bool on) { on ? set(bits) : clear(bits); }
    // True when any of the bits is set.
    constexpr bool test(uint32_t bits) const { return (word_ & bits) != 0; }
    constexpr uint32_t word() const { return word_; }

private:
    static constexpr uint32_t kUsedBits = 0xFFFFu;
    uint32_t word_ = 0;
};

class Flags128_c {
public:
    static constexpr int kBitCount = 128;

    constexpr Flags128_c() = default;

    constexpr void set(int i) {
        if (i >= 0 && i < kBitCount) {
            words_[i / 32] |= (1u << (i % 32));
        }
    }
    constexpr bool test(int i) const { return i >= 0 && i < kBitCount && (words_[i / 32] & (1u << (i % 32))) != 0; }
    constexpr void clearAll() {
        for (uint32_t& w : words_) {
            w = 0;
        }
    }

private:
    uint32_t words_[kBitCount / 32] = {};
};
