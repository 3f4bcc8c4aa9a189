#include "tools/render/WavWriter.h"

#include <sndfile.h>

#include <cmath>
#include <utility>

namespace vsthost {

namespace {
SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }
}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

bool WavWriter::open(const std::string& path, int sampleRate, WavFormat format) {
    close();
    error_.clear();
    framesWritten_ = 0;
    format_ = format;
    path_ = path;

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (format == WavFormat::Pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    if (sf_format_check(&info) == 0) return fail("cannot write a WAV file at " + std::to_string(sampleRate) + " Hz");

    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return fail("cannot create " + path + ": " + sf_strerror(nullptr));
    // Without this, PCM conversion of samples beyond full scale wraps around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file_ = file;
    return true;
}

bool WavWriter::write(const float* left, const float* right, int frames) {
    if (file_ == nullptr) return fail("no WAV file open");
    if (frames <= 0) return true;
    interleaved_.resize(static_cast<std::size_t>(frames) * 2);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
        float l = left[i];
        float r = right[i];
        if (format_ == WavFormat::Pcm24) {
            if (!std::isfinite(l)) l = 0.0f;
            if (!std::isfinite(r)) r = 0.0f;
        }
        interleaved_[2 * i] = l;
        interleaved_[2 * i + 1] = r;
    }
    const sf_count_t written = sf_writef_float(handle(file_), interleaved_.data(), frames);
    if (written != frames) return fail("cannot write to " + path_ + ": " + sf_strerror(handle(file_)));
    framesWritten_ += frames;
    return true;
}

bool WavWriter::close() {
    if (file_ == nullptr) return error_.empty();
    sf_write_sync(handle(file_));
    const int result = sf_close(handle(file_));
    file_ = nullptr;
    if (result != 0) return fail("cannot finish " + path_ + ": " + sf_error_number(result));
    return error_.empty();
}

}  // namespace vsthost
