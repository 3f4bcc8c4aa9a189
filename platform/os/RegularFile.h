// Whole-file reads of the small data files a user names (tunings, presets):
// only regular files are read, and nothing at the path can make the caller
// block (a FIFO, a device, a pipe is refused before any read).
//
// Paths are UTF-8; '/' separates folders on every system ('\' too on
// Windows). Thread-safe. Blocks on file I/O: never call on the audio thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Reads the whole file at path into contents. False, with contents
// unchanged, when the path is missing, is not a regular file, holds more
// than maxBytes bytes (also when it grows past them while being read), or
// cannot be read.
bool readRegularFile(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>& contents);

}  // namespace os
