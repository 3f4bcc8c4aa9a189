/*
 * Walks a pitch offset along straight lines between random targets. Construction, restart and
 * setRate each end in nextTarget, which sets the slope and tick count that advance then spends,
 * drawing the next target when the count runs out. Depth scales both new targets and the running
 * segment.
 */
#include "modules/generators/AnaDrift.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/EngineBlock.h"
#include "framework/tools/SafeDivide.h"
#include "framework/tools/TickCount.h"

namespace {
constexpr double kInitialDepth = 0.002;
constexpr double kInitialRate = 0.2;
constexpr double kInitialControlRate = 44100.0 / kControlDivider;
constexpr double kMinSpread = 0.9;
constexpr double kSpreadRange = 0.1;
}  // namespace

AnaDrift_c::AnaDrift_c()
    : depth_(kInitialDepth),
      rate_(kInitialRate),
      period_(1.0 / kInitialRate),
      controlRate_(kInitialControlRate),
      controlPeriod_(1.0 / kInitialControlRate) {
    random_.setSeed(PartRandom_c::sharedSeed());
    spread_ = kMinSpread + kSpreadRange * random_.random01();
    value_ = random_.randomBipolar() * spread_ * depth_;
    nextTarget();
}

void AnaDrift_c::setSampleRate(float rate) {
    controlRate_ = static_cast<double>(rate) / kControlDivider;
    controlPeriod_ = safeDivideDouble(1.0, controlRate_);
}

void AnaDrift_c::setDepth(float depth) {
    const double d = std::isnan(depth) ? 0.0 : std::clamp(static_cast<double>(depth), 0.0, kMaxDepth);
    // With a depth of 0 the scale below would divide by zero, so a segment is drawn instead.
    if (!(depth_ > 0.0)) {
        depth_ = d;
        nextTarget();
        return;
    }
    const double scale = d / depth_;
    value_ *= scale;
    slope_ *= scale;
    depth_ = d;
}

AnaDrift_c::Rate AnaDrift_c::rateOf(float rate) {
    const double r = std::isnan(rate) ? kMinRate : std::clamp(static_cast<double>(rate), kMinRate, kMaxRate);
    return {r, safeDivideDouble(1.0, r)};
}

void AnaDrift_c::setRate(float rate) { setRate(rateOf(rate)); }

int AnaDrift_c::nextTarget() {
    const double target = random_.randomBipolar() * spread_ * depth_;
    // Distance over ticks per segment: at the defaults that is 5512.5 x 5 = 27562.5 ticks.
    // Starting from the present value keeps the curve unbroken.
    slope_ = (target - value_) * controlPeriod_ * rate_;
    count_ = secondsToTicks(period_, controlRate_);
    return count_;
}

void AnaDrift_c::restart() {
    // Set before nextTarget, which measures its slope from this value.
    value_ = random_.randomBipolar() * spread_ * depth_;
    nextTarget();
}
