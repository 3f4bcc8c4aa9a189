// What the allocation and lock hook in the zarvel-render executable
// (AllocationHook.cpp) shares with the host library (RealtimeCheck.cpp): C
// functions that the library references weakly, so that programs without
// the hook link and see none.
#pragma once

extern "C" {

enum { kZarvelHookSites = 8, kZarvelHookFrames = 24 };
// What a site recorded (ZarvelHookSite::isFree).
enum { kZarvelSiteAllocation = 0, kZarvelSiteFree = 1, kZarvelSiteWait = 2 };

struct ZarvelHookSite {
    int call;
    long long block;
    int isFree;  // kZarvelSite*
    int depth;
    void* frames[kZarvelHookFrames];
};
}

#if defined(__linux__)
#define ZARVEL_ALLOCATION_HOOK_ABI 1

extern "C" {
// The calling thread's audio-call mark (0: none).
__attribute__((weak)) int* zarvel_hook_thread_mark();
__attribute__((weak)) void zarvel_hook_set_block(long long block);
__attribute__((weak)) void zarvel_hook_read(unsigned long long* allocations, unsigned long long* frees,
                                            const ZarvelHookSite** sites, int* siteCount);
__attribute__((weak)) void zarvel_hook_reset();
// Mutex locks that found the mutex held, in audio calls.
__attribute__((weak)) void zarvel_hook_read_waits(unsigned long long* waits);
}
#endif
