// The editor's drawing cost: a full render of a window-sized frame with a
// skin background and a few hundred knobs, and the idle repaint after one
// knob moved.
#include <benchmark/benchmark.h>

#include <vector>

#include "editor/controls/CMIKnob.h"
#include "platform/view/ViewKit.h"

namespace {

using namespace VSTGUI;

// With 16 rows of 24 knobs at a pitch of 37 by 40, the last knob ends at x = 10 + 23 * 37 + 32 =
// 893 and y = 10 + 15 * 40 + 32 = 642, so this size holds the whole grid and no knobs overlap.
constexpr int kWidth = 911;
constexpr int kHeight = 662;
constexpr int kKnobSize = 32;
constexpr int kFrames = 65;

struct SkinnedFrame {
    SkinnedFrame() {
        background = new CBitmap(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                background->pixels().row(y)[x] = 0xFF000000u | (std::uint32_t((x * 7) ^ (y * 13)) & 0xFFFFFFu);
        strip = new CBitmap(kKnobSize, kKnobSize * kFrames);
        // Alpha is 0xC0 or 0x40, never 0 or 0xFF, so no strip pixel can be skipped or simply
        // copied when it is blended.
        for (int y = 0; y < strip->getHeight(); ++y)
            for (int x = 0; x < kKnobSize; ++x)
                strip->pixels().row(y)[x] = (((x + y) % 3 ? 0xC0u : 0x40u) << 24) | 0x00A0B0C0u;
        frame = new CFrame(CRect(0, 0, kWidth, kHeight), nullptr, nullptr);
        auto* container = new CViewContainer(CRect(0, 0, kWidth, kHeight), frame, background);
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 24; ++col) {
                const CCoord x = 10 + col * 37, y = 10 + row * 40;
                auto* knob = new CMIKnob(CRect(x, y, x + kKnobSize, y + kKnobSize), nullptr, row * 24 + col,
                                         background, strip, kFrames, 270, -45, true);
                knob->transparent = true;
                // Spreads the knobs over the strip: knob 100 gets 100 % 65 = 35, so 35 / 64 =
                // 0.547.
                knob->setValue(float((row * 24 + col) % kFrames) / (kFrames - 1));
                container->addView(knob);
                knobs.push_back(knob);
            }
        frame->addView(container);
        // One idle pass before timing keeps work left over from building the views out of the
        // first measured iteration.
        frame->idle();
    }
    ~SkinnedFrame() {
        // The frame goes first because its views were given both bitmaps.
        frame->forget();
        background->forget();
        strip->forget();
    }
    CBitmap* background;
    CBitmap* strip;
    CFrame* frame;
    std::vector<CMIKnob*> knobs;
};

void BM_FullRender(benchmark::State& state) {
    SkinnedFrame skin;
    CSurface out;
    for (auto _ : state) {
        skin.frame->renderAll(out);
        benchmark::DoNotOptimize(out.pixels().data());
    }
    state.SetLabel("911 x 662, 384 knobs");
}
BENCHMARK(BM_FullRender)->Unit(benchmark::kMicrosecond);

void BM_IdleAfterOneKnobMoved(benchmark::State& state) {
    SkinnedFrame skin;
    float v = 0.0f;
    for (auto _ : state) {
        // The value differs at each iteration, but 0.01 is only 0.64 of a strip frame (1 / 64).
        v = v > 0.99f ? 0.0f : v + 0.01f;
        skin.knobs[100]->setValue(v);
        skin.frame->idle();
    }
}
BENCHMARK(BM_IdleAfterOneKnobMoved)->Unit(benchmark::kMicrosecond);

}  // namespace
