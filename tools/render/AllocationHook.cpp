// The allocation hook of zarvel-render (see RealtimeCheck.h): linked into the
// executable only, where its definitions of the C allocator, of the global
// operator new and delete and of pthread_mutex_lock take the place of the C
// library's for the whole process, the loaded plug-in included. Each
// allocator call goes to the C library's own allocator (glibc's __libc_*
// entries) and is counted while the calling thread carries an audio-call
// mark; a mutex lock first tries the mutex, and when it is held elsewhere
// counts a wait (with the same mark) before it blocks. Builds with a
// sanitizer that replaces the allocator or the locks get no hook.
#include <cstddef>  // defines __GLIBC__ with the C library's headers

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZARVEL_NO_ALLOCATION_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZARVEL_NO_ALLOCATION_HOOK 1
#endif
#endif

#if !defined(ZARVEL_NO_ALLOCATION_HOOK) && defined(__GLIBC__)

#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <new>

#include "tools/render/AllocationHookAbi.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// The calling thread's mark: the audio call it is in (0: none). Static TLS of
// the executable: reading it never allocates.
__thread int threadMark __attribute__((tls_model("initial-exec"))) = 0;
// Set while this thread records a stack, whose unwinder may allocate.
__thread int threadRecording __attribute__((tls_model("initial-exec"))) = 0;

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> frees{0};
std::atomic<std::uint64_t> lockWaits{0};
std::atomic<std::int64_t> currentBlock{0};
std::atomic<int> sitesTaken{0};
ZarvelHookSite sites[kZarvelHookSites];

void count(int kind) {
    const int mark = threadMark;
    if (mark == 0 || threadRecording != 0) return;
    (kind == kZarvelSiteFree   ? frees
     : kind == kZarvelSiteWait ? lockWaits
                               : allocations)
        .fetch_add(1, std::memory_order_relaxed);
    const int slot = sitesTaken.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kZarvelHookSites) return;
    threadRecording = 1;
    ZarvelHookSite& site = sites[slot];
    site.call = mark;
    site.block = currentBlock.load(std::memory_order_relaxed);
    site.isFree = kind;
    site.depth = backtrace(site.frames, kZarvelHookFrames);
    threadRecording = 0;
}

// The unwinder loads its library on its first use, which allocates: done
// once while the program starts, outside any audio call.
[[maybe_unused]] const int warmed = [] {
    void* frames[2];
    return backtrace(frames, 2);
}();

}  // namespace

extern "C" {

#define ZARVEL_HOOK_EXPORT __attribute__((visibility("default")))

ZARVEL_HOOK_EXPORT void* malloc(std::size_t size) {
    count(kZarvelSiteAllocation);
    return __libc_malloc(size);
}

ZARVEL_HOOK_EXPORT void* calloc(std::size_t n, std::size_t size) {
    count(kZarvelSiteAllocation);
    return __libc_calloc(n, size);
}

ZARVEL_HOOK_EXPORT void* realloc(void* pointer, std::size_t size) {
    count(kZarvelSiteAllocation);
    return __libc_realloc(pointer, size);
}

ZARVEL_HOOK_EXPORT void free(void* pointer) {
    if (pointer) count(kZarvelSiteFree);
    __libc_free(pointer);
}

ZARVEL_HOOK_EXPORT void* memalign(std::size_t alignment, std::size_t size) {
    count(kZarvelSiteAllocation);
    return __libc_memalign(alignment, size);
}

ZARVEL_HOOK_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count(kZarvelSiteAllocation);
    return __libc_memalign(alignment, size);
}

ZARVEL_HOOK_EXPORT int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    count(kZarvelSiteAllocation);
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer) return ENOMEM;
    *out = pointer;
    return 0;
}

// A mutex held elsewhere is a wait. The blocking lock is the timed one with
// a deadline far away (the plain lock is this function), which locks every
// kind of mutex as the plain one does.
ZARVEL_HOOK_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex) {
    const int tried = pthread_mutex_trylock(mutex);
    if (tried != EBUSY) return tried;
    count(kZarvelSiteWait);
    constexpr std::time_t kFarAway = 365 * 24 * 3600;
    timespec deadline{};
    int result = ETIMEDOUT;
    while (result == ETIMEDOUT) {
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += kFarAway;
        result = pthread_mutex_timedlock(mutex, &deadline);
    }
    return result;
}

ZARVEL_HOOK_EXPORT int* zarvel_hook_thread_mark() { return &threadMark; }

ZARVEL_HOOK_EXPORT void zarvel_hook_read_waits(unsigned long long* waitCount) { *waitCount = lockWaits.load(); }

ZARVEL_HOOK_EXPORT void zarvel_hook_set_block(long long block) {
    currentBlock.store(block, std::memory_order_relaxed);
}

ZARVEL_HOOK_EXPORT void zarvel_hook_read(unsigned long long* allocationCount, unsigned long long* freeCount,
                                         const ZarvelHookSite** firstSites, int* siteCount) {
    *allocationCount = allocations.load();
    *freeCount = frees.load();
    *firstSites = sites;
    const int taken = sitesTaken.load();
    *siteCount = taken < kZarvelHookSites ? taken : kZarvelHookSites;
}

ZARVEL_HOOK_EXPORT void zarvel_hook_reset() {
    allocations.store(0);
    frees.store(0);
    lockWaits.store(0);
    sitesTaken.store(0);
}

}  // extern "C"

// The global operator new and delete end in the hooked C allocator.
void* operator new(std::size_t size) {
    void* pointer = malloc(size == 0 ? 1 : size);
    if (!pointer) throw std::bad_alloc();
    return pointer;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void operator delete(void* pointer) noexcept { free(pointer); }
void operator delete[](void* pointer) noexcept { free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { free(pointer); }

#endif
