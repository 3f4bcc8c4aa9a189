// The render tool's WAV files, written here as plain RIFF on every platform
// (the same bytes from the Linux and the Windows build). 32-bit float data
// is WAVE_FORMAT_IEEE_FLOAT with the format chunk's extension size (0) and a
// "fact" chunk, the form readers expect of a non-PCM file; libsndfile's
// float files lack the extension size, and its WAVE_FORMAT_EXTENSIBLE ones
// still draw a warning from sox. 24-bit data is WAVE_FORMAT_PCM,
// little-endian, samples clipped to -1..1 and scaled by 2^23 - 1. The sizes
// in the header are written when the file is finished.
#include "tools/render/WavWriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vsthost {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kChannels = 2;
constexpr double kPcm24FullScale = 8388607.0;  // 2^23 - 1
// RIFF sizes are 32-bit: the data chunk must end below 4 GiB.
constexpr std::uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

// Header layout: "RIFF" size "WAVE", fmt chunk, [fact chunk], data chunk.
constexpr long kRiffSizeOffset = 4;
constexpr std::uint32_t kFloatFmtBytes = 18;  // with cbSize for non-PCM formats
constexpr std::uint32_t kPcmFmtBytes = 16;

std::FILE* handle(void* file) { return static_cast<std::FILE*>(file); }

void put16(std::uint8_t*& at, std::uint16_t value) {
    *at++ = static_cast<std::uint8_t>(value);
    *at++ = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t*& at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<std::uint8_t>(value >> shift);
}

void putTag(std::uint8_t*& at, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(tag[i]);
}

std::uint32_t bytesPerSample(WavFormat format) { return format == WavFormat::Pcm24 ? 3 : 4; }

// Offsets of the size fields that finish() fills in.
struct HeaderLayout {
    long factFramesOffset = -1;  // float only
    long dataSizeOffset = 0;
    long headerBytes = 0;
};

HeaderLayout layoutFor(WavFormat format) {
    HeaderLayout layout;
    const bool isFloat = format == WavFormat::Float32;
    long offset = 12 + 8 + static_cast<long>(isFloat ? kFloatFmtBytes : kPcmFmtBytes);
    if (isFloat) {
        layout.factFramesOffset = offset + 8;
        offset += 12;
    }
    layout.dataSizeOffset = offset + 4;
    layout.headerBytes = offset + 8;
    return layout;
}

}  // namespace

WavWriter::~WavWriter() { discard(); }

bool WavWriter::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

bool WavWriter::open(const std::string& path, int sampleRate, WavFormat format) {
    discard();
    error_.clear();
    framesWritten_ = 0;
    format_ = format;
    path_ = path;
    if (sampleRate <= 0) return fail("cannot write a WAV file at " + std::to_string(sampleRate) + " Hz");

    std::FILE* file = output_.open(path);
    if (file == nullptr) return fail(output_.error());

    const bool isFloat = format == WavFormat::Float32;
    const std::uint32_t sampleBytes = bytesPerSample(format);
    const std::uint32_t blockAlign = kChannels * sampleBytes;
    std::uint8_t header[64] = {};
    std::uint8_t* at = header;
    putTag(at, "RIFF");
    put32(at, 0);  // filled in by finish()
    putTag(at, "WAVE");
    putTag(at, "fmt ");
    put32(at, isFloat ? kFloatFmtBytes : kPcmFmtBytes);
    put16(at, isFloat ? kFormatFloat : kFormatPcm);
    put16(at, kChannels);
    put32(at, static_cast<std::uint32_t>(sampleRate));
    put32(at, static_cast<std::uint32_t>(sampleRate) * blockAlign);
    put16(at, static_cast<std::uint16_t>(blockAlign));
    put16(at, static_cast<std::uint16_t>(sampleBytes * 8));
    if (isFloat) {
        put16(at, 0);  // no extension
        putTag(at, "fact");
        put32(at, 4);
        put32(at, 0);  // frames, filled in by finish()
    }
    putTag(at, "data");
    put32(at, 0);  // filled in by finish()
    const auto headerBytes = static_cast<std::size_t>(at - header);
    if (static_cast<long>(headerBytes) != layoutFor(format).headerBytes ||
        std::fwrite(header, 1, headerBytes, file) != headerBytes) {
        output_.discard();
        return fail("cannot write to " + path);
    }
    file_ = file;
    return true;
}

bool WavWriter::write(const float* left, const float* right, int frames) {
    if (file_ == nullptr) return fail("no WAV file open");
    if (frames <= 0) return true;
    const std::uint32_t sampleBytes = bytesPerSample(format_);
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(framesWritten_ + frames) * kChannels * sampleBytes;
    if (dataBytes + static_cast<std::uint64_t>(layoutFor(format_).headerBytes) > kMaxRiffBytes)
        return fail("cannot write to " + path_ + ": a WAV file holds less than 4 GiB");

    // The float buffer doubles as byte storage: 8 bytes per frame at most.
    interleaved_.resize(static_cast<std::size_t>(frames) * 2);
    auto* bytes = reinterpret_cast<std::uint8_t*>(interleaved_.data());
    std::uint8_t* at = bytes;
    for (int i = 0; i < frames; ++i) {
        const float pair[2] = {left[i], right[i]};
        for (const float sample : pair) {
            if (format_ == WavFormat::Float32) {
                std::uint32_t bits = 0;
                static_assert(sizeof bits == sizeof sample);
                std::memcpy(&bits, &sample, sizeof bits);
                put32(at, bits);
            } else {
                const double clipped = std::isfinite(sample) ? std::fmax(-1.0, std::fmin(1.0, sample)) : 0.0;
                const auto value = static_cast<std::int32_t>(std::lround(clipped * kPcm24FullScale));
                const auto bits = static_cast<std::uint32_t>(value);
                for (int shift = 0; shift < 24; shift += 8) *at++ = static_cast<std::uint8_t>(bits >> shift);
            }
        }
    }
    const auto count = static_cast<std::size_t>(at - bytes);
    if (std::fwrite(bytes, 1, count, handle(file_)) != count) return fail("cannot write to " + path_);
    framesWritten_ += frames;
    return true;
}

bool WavWriter::finish() {
    if (file_ == nullptr) return fail(error_.empty() ? "no WAV file open" : error_);
    std::FILE* file = handle(file_);

    const HeaderLayout layout = layoutFor(format_);
    const auto dataBytes =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(framesWritten_) * kChannels * bytesPerSample(format_));
    bool ok = true;
    auto patch = [&](long offset, std::uint32_t value) {
        std::uint8_t field[4];
        std::uint8_t* at = field;
        put32(at, value);
        ok = ok && std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(field, 1, 4, file) == 4;
    };
    patch(kRiffSizeOffset, static_cast<std::uint32_t>(layout.headerBytes - 8) + dataBytes);
    if (layout.factFramesOffset >= 0) patch(layout.factFramesOffset, static_cast<std::uint32_t>(framesWritten_));
    patch(layout.dataSizeOffset, dataBytes);
    if (!ok) {
        discard();
        return fail("cannot finish " + path_);
    }
    return error_.empty();
}

bool WavWriter::commit() {
    if (file_ == nullptr) return fail(error_.empty() ? "no WAV file open" : error_);
    file_ = nullptr;
    if (!output_.commit()) return fail(output_.error());
    return error_.empty();
}

void WavWriter::discard() {
    file_ = nullptr;
    output_.discard();
}

}  // namespace vsthost
