// Stereo WAV output, block by block (WavWriter.cpp tells the format).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsthost {

enum class WavFormat { Float32, Pcm24 };

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or replaces) the file. False with error() on failure.
    bool open(const std::string& path, int sampleRate, WavFormat format);
    // Appends `frames` frames of the pair. PCM output clips at full scale
    // and writes NaN or infinite samples as silence.
    bool write(const float* left, const float* right, int frames);
    // Finishes the header. False with error() when the data did not reach
    // the disk.
    bool close();

    bool isOpen() const { return file_ != nullptr; }
    std::int64_t framesWritten() const { return framesWritten_; }
    const std::string& error() const { return error_; }

private:
    bool fail(std::string message);

    void* file_ = nullptr;  // SNDFILE*
    WavFormat format_ = WavFormat::Float32;
    std::string path_;
    std::string error_;
    std::int64_t framesWritten_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace vsthost
