// The render entry's floating-point mode: flush-to-zero and denormals-are-
// zero inside the guard, the caller's mode after it.
#include <gtest/gtest.h>

#include <cfloat>

#include "framework/audio/DenormalGuard.h"

#if ZARVEL_DENORMAL_GUARD_SSE

namespace {

constexpr std::uint32_t kModeBits = DenormalGuard::kFlushToZero | DenormalGuard::kDenormalsAreZero;
// The six exception status flags; the rest of the register is the mode.
constexpr std::uint32_t kStatusFlags = 0x3F;

std::uint32_t mode() { return _mm_getcsr() & ~kStatusFlags; }

// A product whose exact result is a denormal; volatile keeps it at run time.
float denormalProduct() {
    volatile float small = FLT_MIN;
    volatile float half = 0.5f;
    return small * half;
}

// Restores the test thread's mode whatever a test does.
struct ModeScope {
    std::uint32_t saved = _mm_getcsr();
    ~ModeScope() { _mm_setcsr(saved); }
};

TEST(DenormalGuard, FlushesInsideAndRestoresTheCallersMode) {
    ModeScope scope;
    _mm_setcsr(scope.saved & ~kModeBits);
    const std::uint32_t caller = mode();
    ASSERT_NE(denormalProduct(), 0.0f);
    {
        DenormalGuard guard;
        EXPECT_EQ(_mm_getcsr() & kModeBits, kModeBits);
        EXPECT_EQ(denormalProduct(), 0.0f);
    }
    EXPECT_EQ(mode(), caller);
    EXPECT_NE(denormalProduct(), 0.0f);
}

TEST(DenormalGuard, KeepsACallerThatAlreadyFlushesAndNestedGuards) {
    ModeScope scope;
    // Only flush-to-zero set by the caller, and a rounding mode of its own.
    _mm_setcsr((scope.saved & ~kModeBits) | DenormalGuard::kFlushToZero | _MM_ROUND_TOWARD_ZERO);
    const std::uint32_t caller = mode();
    {
        DenormalGuard outer;
        {
            DenormalGuard inner;
            EXPECT_EQ(_mm_getcsr() & kModeBits, kModeBits);
        }
        EXPECT_EQ(_mm_getcsr() & kModeBits, kModeBits);
        EXPECT_EQ(_mm_getcsr() & _MM_ROUND_MASK, static_cast<std::uint32_t>(_MM_ROUND_TOWARD_ZERO));
    }
    EXPECT_EQ(mode(), caller);
}

}  // namespace

#else

TEST(DenormalGuard, DoesNothingWithoutSse) { EXPECT_FALSE(DenormalGuard::isSupported()); }

#endif
