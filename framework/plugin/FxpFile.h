// FXP program files: the VST 2.4 fxProgram record in its opaque-chunk form.
// All header integers are big-endian; the chunk keeps its own little-endian
// words.
//
//   0  chunkMagic "CcnK"      written as such, not tested
//   4  byteSize               written 0, not tested
//   8  fxMagic "FPCh"         written as such, not tested
//   12 version                written 1, not tested
//   16 fxID                   the plug-in's unique id; must be accepted
//   20 fxVersion              written 1, not tested
//   24 numParams              written 1, not tested
//   28 prgName (28 bytes)     at most 23 characters, zero-filled
//   56 size n                 signed; must be above 0
//   60 chunk (n bytes)
//
// The reader tests only the id and the size, so files written by hosts with
// the standard header values (byteSize = total - 8, the plug-in's version,
// its parameter count) load as well.
//
// Files come from outside: the size field is checked against the bytes the
// file holds and against a limit before anything is allocated, and a file
// that is not a regular file is not opened.
//
// Threads: file access; user-interface side only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class FxpFile_c {
public:
    static constexpr int kHeaderBytes = 60;
    static constexpr int kIdOffset = 16;
    static constexpr int kNameOffset = 28;
    static constexpr int kNameBytes = 28;
    static constexpr int kMaxNameChars = 23;
    static constexpr int kSizeOffset = 56;

    enum class Result {
        kOk,
        kCannotOpen,  // missing, not a regular file, unreadable
        kForeignId,   // the id is not one of the accepted ids
        kBadSize,     // size field 0 or less
        kTooLarge,    // size field above the caller's limit
        kTruncated,   // fewer bytes than the size field says
        kNoMemory,
        kWriteFailed,
    };

    using IdTest = std::function<bool(std::int32_t id)>;

    // The 60 header bytes for a chunk of chunkSize bytes.
    static void makeHeader(std::int32_t uniqueId, const char* name, std::int32_t chunkSize,
                           unsigned char (&header)[kHeaderBytes]);
    // Reads the file's chunk into chunk (exactly the size field's bytes).
    // maxChunk bounds the size field. On failure chunk is left empty.
    static Result read(const char* path, const IdTest& accepted, int maxChunk, std::vector<unsigned char>& chunk);
    // The same checks on a file already in memory; on success chunk points
    // into data.
    static Result parse(const unsigned char* data, std::size_t size, const IdTest& accepted, int maxChunk,
                        const unsigned char*& chunk, int& chunkSize);
    // Writes header and chunk atomically (Disk_c::openWrite); kWriteFailed
    // when the file cannot be made or the system refuses a byte.
    static Result write(const char* path, std::int32_t uniqueId, const char* name, const void* chunk, int chunkSize);

    static std::int32_t readBigEndian(const unsigned char* bytes);
    static void writeBigEndian(unsigned char* bytes, std::int32_t value);

private:
    static Result checkHeader(const unsigned char* header, long long fileSize, const IdTest& accepted, int maxChunk,
                              int& chunkSize);
};
