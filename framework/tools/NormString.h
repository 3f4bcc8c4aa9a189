// A fixed text buffer of kCapacity bytes (terminator included), used for
// file names on the stack. Always terminated.
#pragma once

#include <cstring>

class NormString_c {
public:
    static constexpr int kCapacity = 320;

    NormString_c() { buffer_[0] = '\0'; }
    virtual ~NormString_c() = default;

    char* data() { return buffer_; }
    const char* c_str() const { return buffer_; }

    // Copies text when it fits (at most kCapacity - 1 bytes) and answers
    // true. A text that does not fit is not cut: the buffer becomes empty and
    // the answer is false. nullptr sets the empty text.
    bool set(const char* text) {
        if (text == nullptr) {
            buffer_[0] = '\0';
            return true;
        }
        int length = 0;
        while (length < kCapacity && text[length] != '\0') ++length;
        if (length == kCapacity) {
            buffer_[0] = '\0';
            return false;
        }
        std::memmove(buffer_, text, static_cast<std::size_t>(length) + 1);  // text may be c_str()
        return true;
    }

private:
    char buffer_[kCapacity];
};
