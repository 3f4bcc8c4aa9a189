/*
 * Holds a byte block and checks data_ and size_ before each copy or word read; after a failed
 * construction they stay null and 0, so those calls answer false.
 */
#include "framework/tools/MemC.h"

#include <algorithm>
#include <cstring>
#include <new>

MemC_c::MemC_c(int length, void* buffer) {
    if (length < 0) return;
    if (buffer) {
        data_ = static_cast<unsigned char*>(buffer);
        size_ = length;
        owned_ = false;
        return;
    }
    // size_ leaves out the extra byte, so copyFrom never overwrites its zero.
    data_ = new (std::nothrow) unsigned char[static_cast<std::size_t>(length) + 1]();
    if (!data_) return;
    size_ = length;
    owned_ = true;
}

MemC_c::~MemC_c() {
    if (owned_) delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

bool MemC_c::copyFrom(const void* source, int n) {
    if (!source || !data_) return false;
    const int count = std::clamp(n, 0, size_);
    if (count < size_) std::memset(data_, 0, static_cast<std::size_t>(size_));
    if (count > 0) std::memcpy(data_, source, static_cast<std::size_t>(count));
    return true;
}

bool MemC_c::wordPointer(int i, unsigned char*& address) const {
    // The division drops a partial last word: size 10 gives words 0 and 1, and i = 2 is refused.
    if (!data_ || i < 0 || i >= size_ / 4) return false;
    address = data_ + static_cast<std::size_t>(i) * 4;
    return true;
}

bool MemC_c::readWord(int i, std::int32_t& value) const {
    value = 0;
    unsigned char* p = nullptr;
    if (!wordPointer(i, p)) return false;
    // Joining single bytes works at any alignment and host byte order: 01 02 00 00 reads 513.
    value =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                  (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
    return true;
}
