// The render tool's real-time check: counts what a plug-in does on the audio
// thread that a real-time thread must not do.
//
// - Memory: zarvel-render links an allocation hook (AllocationHook.cpp) that
//   interposes malloc, calloc, realloc, free, the aligned allocators and the
//   global operator new and delete in the executable, and counts the calls
//   made while the calling thread is inside a plug-in audio call (an
//   AudioCallScope below). The host's own work inside those calls (its
//   callback) is not counted. Other programs that link the host library
//   (the tests) have no hook: allocationHookInstalled() says so. Builds with
//   a sanitizer leave the allocator to the sanitizer and have no hook
//   either.
// - Contended locks: the same hook interposes pthread_mutex_lock and counts,
//   with the same mark, each lock that found its mutex held by another
//   thread (any mutex of the plug-in, reported or not).
// - Lock waits: our plug-ins count each time a thread acting for their audio
//   side found one of their locks held and waited; the host reads the count
//   through the vendor-specific query in platform/vst/VendorQueries.h. A
//   plug-in that does not answer has no count.
//
// Threads: the scopes mark the calling thread only; the counts are
// process-wide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsthost {

// Which plug-in entry the calling thread is in.
enum class AudioCall : int { None = 0, ProcessEvents = 1, ProcessReplacing = 2, SetParameter = 3 };
const char* audioCallName(AudioCall call);

// Marks the calling thread as inside a plug-in audio call of `call` for the
// scope; the block number tells where the first offences happened.
class AudioCallScope {
public:
    AudioCallScope(AudioCall call, std::int64_t block);
    ~AudioCallScope();
    AudioCallScope(const AudioCallScope&) = delete;
    AudioCallScope& operator=(const AudioCallScope&) = delete;

private:
    int previous_;
};

// Leaves the mark off for the scope: the host's own work while the plug-in
// calls it back.
class AudioCallPause {
public:
    AudioCallPause();
    ~AudioCallPause();
    AudioCallPause(const AudioCallPause&) = delete;
    AudioCallPause& operator=(const AudioCallPause&) = delete;

private:
    int previous_;
};

// The block number the next audio calls report (set by the render loop).
void setAudioCallBlock(std::int64_t block);

bool allocationHookInstalled();

// One counted allocator call: in which entry and block, and the return
// addresses of its stack (symbolised with addr2line or a debugger).
struct AllocationSite {
    AudioCall call = AudioCall::None;
    std::int64_t block = 0;
    bool isFree = false;
    bool isWait = false;  // a contended mutex lock
    std::vector<void*> stack;
};

struct AllocationCounts {
    std::uint64_t allocations = 0;  // malloc, calloc, realloc, aligned, operator new
    std::uint64_t frees = 0;        // free, operator delete (of a non-null pointer)
    std::uint64_t lockWaits = 0;    // pthread_mutex_lock that found the mutex held
    std::vector<AllocationSite> firstSites;  // the first few, in order
};

// Counts since the last reset; zero without the hook.
AllocationCounts allocationCounts();
void resetAllocationCounts();

// The stack of a site as text, one frame a line: module(+offset) [address].
std::string describeStack(const AllocationSite& site);

}  // namespace vsthost
