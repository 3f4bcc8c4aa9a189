/*
 * Connects the render code to a hook that counts allocator calls and contended locks while the
 * calling thread carries a mark. The scope classes write an audio call's number into that mark and
 * put back the former value when they end, so they can nest. Each hook entry is tested for null
 * before use, which lets the same code run with no hook present. allocationCounts copies the
 * hook's totals and site records into plain structs, and describeStack turns one record's
 * addresses into text.
 */
#include "tools/render/RealtimeCheck.h"

#include <cstdio>
#include <cstdlib>

#include "tools/render/AllocationHookAbi.h"

#if defined(__GLIBC__)
#include <execinfo.h>
#include <unistd.h>
#endif

namespace vsthost {

namespace {

#if !defined(ZARVEL_ALLOCATION_HOOK_ABI)
// No hook on this system: the same names, always absent.
int* (*const zarvel_hook_thread_mark)() = nullptr;
void (*const zarvel_hook_set_block)(long long) = nullptr;
void (*const zarvel_hook_read)(unsigned long long*, unsigned long long*, const ZarvelHookSite**, int*) = nullptr;
void (*const zarvel_hook_reset)() = nullptr;
void (*const zarvel_hook_read_waits)(unsigned long long*) = nullptr;
#endif

int* threadMark() { return zarvel_hook_thread_mark ? zarvel_hook_thread_mark() : nullptr; }

// Returns the former value so that a scope can restore it. With no mark it returns 0, and the
// later restore does nothing either.
int setMark(int value) {
    int* mark = threadMark();
    if (!mark) return 0;
    const int previous = *mark;
    *mark = value;
    return previous;
}

}  // namespace

const char* audioCallName(AudioCall call) {
    switch (call) {
        case AudioCall::ProcessEvents:
            return "processEvents";
        case AudioCall::ProcessReplacing:
            return "processReplacing";
        case AudioCall::SetParameter:
            return "setParameter";
        case AudioCall::None:
            break;
    }
    return "outside an audio call";
}

AudioCallScope::AudioCallScope(AudioCall call, std::int64_t block) {
    // The block number goes in before the mark, so the first counted call already finds it set.
    setAudioCallBlock(block);
    previous_ = setMark(static_cast<int>(call));
}

AudioCallScope::~AudioCallScope() { setMark(previous_); }

// Inside ProcessReplacing the mark is 2: the pause stores 0, keeps 2 in previous_, and the
// destructor writes 2 back.
AudioCallPause::AudioCallPause() : previous_(setMark(0)) {}

AudioCallPause::~AudioCallPause() { setMark(previous_); }

void setAudioCallBlock(std::int64_t block) {
    if (zarvel_hook_set_block) zarvel_hook_set_block(block);
}

bool allocationHookInstalled() { return zarvel_hook_read != nullptr && threadMark() != nullptr; }

AllocationCounts allocationCounts() {
    AllocationCounts counts;
    if (!zarvel_hook_read) return counts;
    unsigned long long allocations = 0, frees = 0;
    const ZarvelHookSite* sites = nullptr;
    int siteCount = 0;
    // Read with the mark off: building the answer allocates.
    AudioCallPause pause;
    zarvel_hook_read(&allocations, &frees, &sites, &siteCount);
    counts.allocations = allocations;
    counts.frees = frees;
    if (zarvel_hook_read_waits) {
        unsigned long long waits = 0;
        zarvel_hook_read_waits(&waits);
        counts.lockWaits = waits;
    }
    // The pause above lasts until the function returns, so the vectors filled here stay out of the
    // counts too.
    for (int i = 0; i < siteCount; ++i) {
        AllocationSite site;
        site.call = static_cast<AudioCall>(sites[i].call);
        site.block = sites[i].block;
        // The record's isFree field holds a kind, not a yes or no. A value that is neither
        // constant leaves both flags false, which readers take as an allocation.
        site.isFree = sites[i].isFree == kZarvelSiteFree;
        site.isWait = sites[i].isFree == kZarvelSiteWait;
        // Limits the copy to 0..kZarvelHookFrames entries; a negative depth gives an empty stack.
        const int depth = sites[i].depth < 0 ? 0 : sites[i].depth > kZarvelHookFrames ? kZarvelHookFrames : sites[i].depth;
        site.stack.assign(sites[i].frames, sites[i].frames + depth);
        counts.firstSites.push_back(std::move(site));
    }
    return counts;
}

void resetAllocationCounts() {
    if (zarvel_hook_reset) zarvel_hook_reset();
}

std::string describeStack(const AllocationSite& site) {
    std::string text;
#if defined(__GLIBC__)
    if (site.stack.empty()) return text;
    // The names come back as one malloc'd block, strings included, so the single free below
    // releases them all. On failure the result is null and the raw addresses are printed instead.
    char** names = backtrace_symbols(site.stack.data(), static_cast<int>(site.stack.size()));
    for (std::size_t i = 0; i < site.stack.size(); ++i) {
        text += "    ";
        if (names) {
            text += names[i];
        } else {
            char address[32];
            std::snprintf(address, sizeof address, "%p", site.stack[i]);
            text += address;
        }
        text += "\n";
    }
    std::free(names);
#else
    (void)site;
#endif
    return text;
}

}  // namespace vsthost
