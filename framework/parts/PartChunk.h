// Bounds-checked cursors over the little-endian 32-bit words of stored
// chunks (part chunks, banks, programs, FXP and module files).
//
// ChunkReader_c never reads outside the block it was given: every read first
// checks the bytes that remain and fails without moving when they are too
// few. ChunkWriter_c never writes past its capacity: a write that does not
// fit writes nothing and marks the writer failed, and every later write fails
// too, so a caller can write a whole record and test ok() once.
//
// Words are assembled byte by byte, so the layout is the same on every host.
#pragma once

#include <cstdint>
#include <cstring>

class ChunkReader_c {
public:
    // A null block or a negative size reads as an empty block.
    ChunkReader_c(const void* data, int size)
        : data_(static_cast<const uint8_t*>(data)), size_(data != nullptr && size > 0 ? size : 0) {}

    int position() const { return pos_; }
    int size() const { return size_; }
    int remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }

    bool readWord(uint32_t& out) {
        if (remaining() < 4) {
            return false;
        }
        const uint8_t* p = data_ + pos_;
        out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
              (static_cast<uint32_t>(p[3]) << 24);
        pos_ += 4;
        return true;
    }
    bool readInt(int32_t& out) {
        uint32_t w = 0;
        if (!readWord(w)) {
            return false;
        }
        out = static_cast<int32_t>(w);
        return true;
    }
    bool readFloat(float& out) {
        uint32_t w = 0;
        if (!readWord(w)) {
            return false;
        }
        std::memcpy(&out, &w, sizeof out);
        return true;
    }
    // The next n bytes without moving; null when n is negative or more than remain.
    const uint8_t* peek(long long n) const {
        if (n < 0 || n > remaining()) {
            return nullptr;
        }
        return data_ + pos_;
    }
    // Moves over n bytes; false (not moved) when n is negative or more than remain.
    bool skip(long long n) {
        if (n < 0 || n > remaining()) {
            return false;
        }
        pos_ += static_cast<int>(n);
        return true;
    }
    // Moves to an absolute offset inside 0..size.
    bool seek(long long offset) {
        if (offset < 0 || offset > size_) {
            return false;
        }
        pos_ = static_cast<int>(offset);
        return true;
    }

private:
    const uint8_t* data_;
    int size_;
    int pos_ = 0;
};

class ChunkWriter_c {
public:
    // A null block or a negative capacity accepts no bytes.
    ChunkWriter_c(void* data, int capacity)
        : data_(static_cast<uint8_t*>(data)), capacity_(data != nullptr && capacity > 0 ? capacity : 0) {}

    int position() const { return pos_; }
    int capacity() const { return capacity_; }
    bool ok() const { return ok_; }

    bool writeWord(uint32_t w) {
        if (!reserve(4)) {
            return false;
        }
        storeWord(pos_, w);
        pos_ += 4;
        return true;
    }
    bool writeInt(int32_t v) { return writeWord(static_cast<uint32_t>(v)); }
    bool writeFloat(float f) {
        uint32_t w = 0;
        std::memcpy(&w, &f, sizeof w);
        return writeWord(w);
    }
    bool writeBytes(const void* bytes, long long n) {
        if (!reserve(n)) {
            return false;
        }
        if (n > 0) {
            std::memcpy(data_ + pos_, bytes, static_cast<size_t>(n));
        }
        pos_ += static_cast<int>(n);
        return true;
    }
    bool writeZeros(long long n) {
        if (!reserve(n)) {
            return false;
        }
        if (n > 0) {
            std::memset(data_ + pos_, 0, static_cast<size_t>(n));
        }
        pos_ += static_cast<int>(n);
        return true;
    }
    // Overwrites the word at an offset already written.
    bool patchWord(int offset, uint32_t w) {
        if (!ok_ || offset < 0 || offset > pos_ - 4) {
            return false;
        }
        storeWord(offset, w);
        return true;
    }

private:
    bool reserve(long long n) {
        if (!ok_ || n < 0 || n > static_cast<long long>(capacity_) - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    void storeWord(int offset, uint32_t w) {
        uint8_t* p = data_ + offset;
        p[0] = static_cast<uint8_t>(w);
        p[1] = static_cast<uint8_t>(w >> 8);
        p[2] = static_cast<uint8_t>(w >> 16);
        p[3] = static_cast<uint8_t>(w >> 24);
    }

    uint8_t* data_;
    int capacity_;
    int pos_ = 0;
    bool ok_ = true;
};
