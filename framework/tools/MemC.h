// A byte block read and written as 32-bit words: owned (allocated here) or
// borrowed (wrapping memory that stays the caller's). Used by the chunk code.
#pragma once

#include <cstdint>

class MemC_c {
public:
    // With a buffer: borrows it. Without: allocates length + 1 zeroed bytes
    // and owns them (no data when the allocation fails or length < 0).
    explicit MemC_c(int length, void* buffer = nullptr);
    virtual ~MemC_c();
    MemC_c(const MemC_c&) = delete;
    MemC_c& operator=(const MemC_c&) = delete;

    int getSize() const { return size_; }
    unsigned char* data() const { return data_; }
    bool isOwned() const { return owned_; }

    // Copies min(n, size) bytes (none for a negative n); clears the whole
    // block first when fewer than size bytes are copied. False without a
    // source or without data.
    bool copyFrom(const void* source, int n);
    // Word i (little-endian) for 0 <= i < size / 4.
    bool wordPointer(int i, unsigned char*& address) const;
    bool readWord(int i, std::int32_t& value) const;

private:
    unsigned char* data_ = nullptr;
    int size_ = 0;
    bool owned_ = false;
};
