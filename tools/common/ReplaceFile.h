// The tools' file writes: the bytes go into a file beside the target that is
// renamed over it once complete, so an older file stays whole until its
// replacement is written, and a failed write leaves it as it was.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "framework/tools/Disk.h"

namespace tools {

inline bool replaceFile(const std::string& path, const unsigned char* data, std::size_t size) {
    Disk_c disk;
    if (!disk.openWrite(path.c_str())) return false;
    while (size > 0) {
        const int piece = static_cast<int>(std::min<std::size_t>(size, INT_MAX / 2));
        if (!disk.write(data, piece)) return false;
        data += piece;
        size -= static_cast<std::size_t>(piece);
    }
    return disk.commit();
}

inline bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    return replaceFile(path, bytes.data(), bytes.size());
}

inline bool replaceFile(const std::string& path, const std::string& text) {
    return replaceFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace tools
