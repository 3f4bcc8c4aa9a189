// Operating-system services of the Parts: time, random numbers, message
// boxes, sleep and the settings store ("registry") under the key
// "Software\Merovin". No state of its own; every part group, tool and the
// plug-in holds one.
//
// Thread use: milliseconds, random, random01 and randomBipolar are lock-free
// and safe on the audio thread. Everything else may block (message boxes,
// file I/O, sleep) and must not be called on the audio thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OsLib_c {
public:
    virtual ~OsLib_c() = default;

    // Monotonic milliseconds, 64-bit (does not wrap).
    std::uint64_t milliseconds() const;

    // 0 ... 32767 from the process-wide generator (os::seedRandom seeds it).
    int random() const;
    // Moves the generator on as that many calls of random() would (none for
    // 0 or less).
    void skipRandom(int draws) const;
    // random() / 32767: 0 ... 1.
    float random01() const;
    // random() * 2 / 32767 - 1: -1 ... 1.
    float randomBipolar() const;

    // Through os::notifier(). Null texts count as empty.
    void errorBox(const char* title, const char* text) const;
    bool askYesNo(const char* question, const char* title) const;  // true for Yes
    // Asks without holding the caller: answered (true for Yes) goes on with
    // the action once the user has answered, maybe after this returns; never
    // for a question left unanswered (see os::Notifier::ask).
    void ask(const char* question, const char* title, std::function<void(bool)> answered) const;

    void sleep(std::uint32_t ms) const;

    // Settings store, key "Software\Merovin": user store first, then the
    // machine store.
    //
    // Clears buffer[0 .. size-1], then copies at most size - 1 bytes of the
    // value and terminates it. True when the value was found. False (buffer
    // empty) when it is absent or unreadable, or on a null argument or
    // size <= 0.
    bool readRegistryString(const char* valueName, char* buffer, int size) const;
    // Writes to the user store. True on success.
    bool writeRegistryString(const char* valueName, const char* text) const;

    // A block stored as hexadecimal text, two characters per byte, high
    // nibble first. Only the first kMaxRegistryHexChars characters are read;
    // the block has (characters / 2) bytes, a last odd character is dropped.
    // '0'..'9' and 'A'..'F' count 0..15, every other character (lower-case
    // digits included) counts 0: "00ab1f" reads 0x00 0x00 0x10. False when
    // the value is absent or unreadable; block is then left unchanged.
    bool readRegistryHex(const char* valueName, std::vector<unsigned char>& block) const;
    // The decoding of readRegistryHex applied to a text already read.
    static void decodeRegistryHex(const std::string& text, std::vector<unsigned char>& block);
    // Writes upper-case digits. False when length < 0, block is null with
    // length > 0, or the text would exceed kMaxRegistryHexChars (it could not
    // be read back).
    bool writeRegistryHex(const char* valueName, const void* block, int length) const;

    static constexpr const char* kRegistryKey = "Software\\Merovin";
    static constexpr int kMaxRegistryHexChars = 16383;
};
