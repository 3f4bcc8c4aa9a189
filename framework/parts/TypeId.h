// Four-character type ids of parts and chunk tags: a 32-bit integer whose
// value is the characters in big-endian order ("TUN0" = 0x54554E30).
#pragma once

#include <cstdint>

constexpr std::int32_t typeIdOf(const char (&s)[5]) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])));
}

// Writes the four characters of a type id, most significant byte first, and a terminator.
inline void typeIdText(std::int32_t id, char (&out)[5]) {
    const auto u = static_cast<std::uint32_t>(id);
    out[0] = static_cast<char>((u >> 24) & 0xFF);
    out[1] = static_cast<char>((u >> 16) & 0xFF);
    out[2] = static_cast<char>((u >> 8) & 0xFF);
    out[3] = static_cast<char>(u & 0xFF);
    out[4] = '\0';
}

static_assert(typeIdOf("TUN0") == 0x54554E30);
