// Stereo WAV output, block by block (WavWriter.cpp tells the format).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/OutputFile.h"

namespace vsthost {

enum class WavFormat { Float32, Pcm24 };

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Starts the file: written beside `path` (OutputFile), which it
    // replaces only at commit(). False with error() on failure.
    bool open(const std::string& path, int sampleRate, WavFormat format);
    // Appends `frames` frames of the pair. PCM output clips at full scale
    // and writes NaN or infinite samples as silence.
    bool write(const float* left, const float* right, int frames);
    // Finishes the header. False with error() when that failed.
    bool finish();
    // Puts the finished file in place of `path`. False with error() when the
    // data did not reach the disk; `path` is then as it was.
    bool commit();
    // Drops the file being written; `path` stays as it was.
    void discard();

    bool isOpen() const { return file_ != nullptr; }
    std::int64_t framesWritten() const { return framesWritten_; }
    const std::string& error() const { return error_; }

private:
    bool fail(std::string message);

    OutputFile output_;
    void* file_ = nullptr;  // the FILE* of output_ while writing
    WavFormat format_ = WavFormat::Float32;
    std::string path_;
    std::string error_;
    std::int64_t framesWritten_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace vsthost
