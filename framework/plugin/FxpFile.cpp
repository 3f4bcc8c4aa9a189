/*
 * Builds and checks the 60-byte header in front of a program chunk, and moves header and chunk
 * between memory and disk. read and parse share checkHeader, so a file on disk and one in memory
 * meet the same tests in the same order. Both make sure that 60 bytes are there before calling it,
 * because it reads at fixed offsets without a length of its own.
 */
#include "framework/plugin/FxpFile.h"

#include <cstring>
#include <new>

#include "framework/parts/TypeId.h"
#include "framework/tools/Disk.h"

std::int32_t FxpFile_c::readBigEndian(const unsigned char* bytes) {
    // The bytes are joined as unsigned, so a high first byte is not shifted into a sign bit. Bytes
    // 0, 0, 1, 2 give 258.
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
        (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]));
}

void FxpFile_c::writeBigEndian(unsigned char* bytes, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    bytes[0] = static_cast<unsigned char>(v >> 24);
    bytes[1] = static_cast<unsigned char>(v >> 16);
    bytes[2] = static_cast<unsigned char>(v >> 8);
    bytes[3] = static_cast<unsigned char>(v);
}

void FxpFile_c::makeHeader(std::int32_t uniqueId, const char* name, std::int32_t chunkSize,
                           unsigned char (&header)[kHeaderBytes]) {
    // Zeroing first ends and pads the name: 23 characters at most leave at least five zero bytes
    // in its field.
    std::memset(header, 0, sizeof header);
    writeBigEndian(header + 0, typeIdOf("CcnK"));
    writeBigEndian(header + 4, 0);
    writeBigEndian(header + 8, typeIdOf("FPCh"));
    writeBigEndian(header + 12, 1);
    writeBigEndian(header + kIdOffset, uniqueId);
    writeBigEndian(header + 20, 1);
    writeBigEndian(header + 24, 1);
    if (name) {
        std::size_t length = 0;
        while (length < static_cast<std::size_t>(kMaxNameChars) && name[length] != '\0') ++length;
        std::memcpy(header + kNameOffset, name, length);
    }
    writeBigEndian(header + kSizeOffset, chunkSize);
}

FxpFile_c::Result FxpFile_c::checkHeader(const unsigned char* header, long long fileSize, const IdTest& accepted,
                                         int maxChunk, int& chunkSize) {
    chunkSize = 0;
    // An empty test function accepts no id; calling it would throw.
    if (!accepted || !accepted(readBigEndian(header + kIdOffset))) return Result::kForeignId;
    const std::int32_t size = readBigEndian(header + kSizeOffset);
    // The field is signed, so four bytes of 255 read as -1 and are refused here, before any
    // conversion to an unsigned size.
    if (size <= 0) return Result::kBadSize;
    if (size > maxChunk) return Result::kTooLarge;
    // A file of 100 bytes can hold a chunk of at most 40. Bytes beyond the chunk are allowed.
    if (static_cast<long long>(size) > fileSize - kHeaderBytes) return Result::kTruncated;
    chunkSize = size;
    return Result::kOk;
}

FxpFile_c::Result FxpFile_c::parse(const unsigned char* data, std::size_t size, const IdTest& accepted, int maxChunk,
                                   const unsigned char*& chunk, int& chunkSize) {
    chunk = nullptr;
    chunkSize = 0;
    if (!data || size < static_cast<std::size_t>(kHeaderBytes)) return Result::kTruncated;
    int n = 0;
    const Result result = checkHeader(data, static_cast<long long>(size), accepted, maxChunk, n);
    if (result != Result::kOk) return result;
    // Nothing is copied, so the chunk is valid only as long as the caller's data.
    chunk = data + kHeaderBytes;
    chunkSize = n;
    return Result::kOk;
}

FxpFile_c::Result FxpFile_c::read(const char* path, const IdTest& accepted, int maxChunk,
                                  std::vector<unsigned char>& chunk) {
    chunk.clear();
    Disk_c disk;
    if (!path || !disk.openRead(path)) return Result::kCannotOpen;
    const long long fileSize = disk.fileSize();
    unsigned char header[kHeaderBytes];
    if (fileSize < kHeaderBytes || disk.read(header, kHeaderBytes) != kHeaderBytes) return Result::kTruncated;
    int n = 0;
    const Result result = checkHeader(header, fileSize, accepted, maxChunk, n);
    if (result != Result::kOk) return result;
    // A size within maxChunk can still be more than memory allows; the failure becomes a result
    // instead of an exception.
    try {
        chunk.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        chunk.clear();
        return Result::kNoMemory;
    }
    // A short read drops the partly filled buffer, so the caller never sees half a chunk.
    if (disk.read(chunk.data(), n) != n) {
        chunk.clear();
        return Result::kTruncated;
    }
    return Result::kOk;
}

FxpFile_c::Result FxpFile_c::write(const char* path, std::int32_t uniqueId, const char* name, const void* chunk,
                                   int chunkSize) {
    // Refused before the file is opened, so bad arguments touch nothing on disk.
    if (!path || !chunk || chunkSize <= 0) return Result::kWriteFailed;
    unsigned char header[kHeaderBytes];
    makeHeader(uniqueId, name, chunkSize, header);
    Disk_c disk;
    if (!disk.openWrite(path)) return Result::kWriteFailed;
    disk.write(header, kHeaderBytes);
    disk.write(chunk, chunkSize);
    // The results of the two writes are not looked at; commit alone decides what is reported.
    return disk.commit() ? Result::kOk : Result::kWriteFailed;
}
