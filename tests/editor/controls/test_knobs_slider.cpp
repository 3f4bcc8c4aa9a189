// Knobs and the slider: angle and drag movement, frames, handle placement.
#include <cmath>
#include <functional>

#include "ControlTestSupport.h"
#include "editor/controls/CMIKnob.h"
#include "editor/controls/CSliderPl.h"

namespace {

using namespace control_test;

TEST(KnobAngle, CircularMovementWithItsJumpGuard) {
    // 270 degrees starting at -15: the pointer's clockwise angle from
    // straight up, plus the start, scaled to the range.
    CKnobPl knob(CRect(0, 0, 40, 40), nullptr, 1, nullptr, nullptr, 270.0f, -15.0f);
    // The start of -15 degrees is -0.2618 radians, and adding 2.618 gives 2.3562, which is 135
    // degrees.
    EXPECT_NEAR(knob.getStartAngle(), -15.0 / 360.0 * 2 * M_PI + 2.618, 1e-5);
    // The scale is one over the range in radians: 270 degrees are 4.7124, and 4.7124 * 0.21221 =
    // 1, so a turn through the whole range moves the value by 1.
    EXPECT_NEAR(knob.getAngleScale(), 360.0 / (270.0 * 2 * M_PI), 1e-6);
    EXPECT_NEAR(knob.getStartAngle(), 2.3562, 1e-4);
    EXPECT_NEAR(knob.getAngleScale(), 0.21221, 1e-5);

    struct Case {
        float stored;
        CPoint pointer;
        float expected;
    };
    const double up = (0 + 2.3562) * 0.21221, right = (M_PI / 2 + 2.3562) * 0.21221;
    // In the third case the pointer stands about 226.5 degrees clockwise from the top. With the
    // 135 added that is 361.5, or 1.5 degrees past a full turn, which is a value near 0.006. Going
    // there from 0.95 would be the jump that the guard refuses.
    const Case cases[] = {
        {0.5f, {20, 0}, float(up)},        // straight above: 0.5
        {0.8f, {40, 20}, float(right)},    // straight right: 0.8333
        {0.95f, {0, 39}, 0.95f},           // across the gap from near 1 to the lower left: no jump
        {0.3f, {20, 20}, 0.3f},            // on the centre: the edit value stays
    };
    for (const Case& k : cases) {
        // The guard and the centre case depend on the value held before the pointer is looked at,
        // so each case sets it anew and does not inherit the last one.
        knob.setValue(k.stored);
        knob.setValueAndNotify(nullptr, 0, k.stored);
        EXPECT_NEAR(knob.valueFromAngle(k.pointer, false), k.expected, 1e-3) << k.pointer.x << "," << k.pointer.y;
    }
    // These tie the expected values computed above to the plain numbers: 2.3562 * 0.21221 = 0.5
    // and 3.9270 * 0.21221 = 0.8333.
    EXPECT_NEAR(up, 0.5, 1e-3);
    EXPECT_NEAR(right, 0.8333, 1e-3);
}

TEST(KnobSensitivity, FactorIsClampedAndMultiplies) {
    CKnobPl knob(CRect(0, 0, 40, 40), nullptr, 1, nullptr, nullptr, 270.0f, 0.0f);
    // Both factors lie outside the accepted range, so the results are its two ends. Even a factor
    // of zero leaves a positive sensitivity.
    knob.setSensitivity(5.0f);
    EXPECT_FLOAT_EQ(knob.sensitivity, 240.0f);
    knob.setSensitivity(0.0f);
    EXPECT_FLOAT_EQ(knob.sensitivity, 2.4f);
}

using KnobDrag = ControlFixture;

TEST_F(KnobDrag, LinearMovementByPixelsAndShiftAndWrap) {
    struct Case {
        float range;
        float start;
        long buttons;
        float expected;
    };
    // A full travel takes 240 pixels, so 60 pixels make 0.25. From 1.0 the sum is held at 1, while
    // the 360 degree knob turns 0.9 + 0.25 = 1.15 into 0.15.
    const Case cases[] = {
        {270, 0.0f, kLButton, 0.25f},           // 60 pixels up: a quarter
        {270, 0.0f, kLButton | kShift, 0.025f}, // ten times finer with Shift
        {270, 1.0f, kLButton, 1.0f},            // at the top it stays
        {360, 0.9f, kLButton, 0.15f},           // an endless knob wraps
    };
    std::uint64_t t = 100;
    for (const Case& k : cases) {
        // The range is a constructor argument, so each case needs a knob of its own.
        auto* knob = add(new CKnobPl(CRect(100, 100, 140, 140), &listener, 5, nullptr, nullptr, k.range, 0.0f));
        knob->setCircularMode(false);
        knob->setValue(k.start);
        platform.press(t, CPoint(120, 120), k.buttons);
        // Both moves end above the knob's top edge at y 100, so the drag has to go on following
        // the pointer outside the view.
        platform.move(t + 20, CPoint(120, 90));
        platform.move(t + 40, CPoint(120, 60));
        platform.release(t + 60, CPoint(120, 60));
        platform.runUntil(t + 100);
        EXPECT_NEAR(knob->getEditValue(), k.expected, 1e-5) << "range " << k.range << " from " << k.start;
        // The next knob takes the same place, so this one has to go first or both would lie under
        // the pointer.
        frame->removeView(knob, true);
        t += 200;
    }
}

// The host hears an edit gesture only around a change: a click or a double
// click that moves nothing makes none, a drag one.
TEST_F(KnobDrag, OnlyAChangeMakesAGesture) {
    // Each input is a function of its start time, so one loop can run the different gestures one
    // after the other on the same clock.
    struct Case {
        const char* name;
        std::function<void(std::uint64_t)> input;
        std::vector<Gesture> gestures;
    };
    const CPoint centre(120, 120);
    const Case cases[] = {
        {"click", [&](std::uint64_t t) { click(t, centre, kLButton); }, {}},
        {"double click",
         [&](std::uint64_t t) {
             click(t, centre, kLButton);
             click(t + 60, centre, kLButton);
         },
         {}},
        {"drag",
         [&](std::uint64_t t) {
             // Moving 20 pixels up changes the value by 20 / 240, about 0.083, which is enough for
             // one gesture.
             platform.press(t, centre);
             platform.move(t + 20, CPoint(120, 100));
             platform.release(t + 40, CPoint(120, 100));
         },
         {{true, 5}, {false, 5}}},
    };
    auto* knob = add(new CKnobPl(CRect(100, 100, 140, 140), &listener, 5, nullptr, nullptr, 270.0f, 0.0f));
    knob->setCircularMode(false);
    // Starting in the middle keeps the drag away from the ends, where a limited value might not
    // change and no gesture would follow.
    knob->setValue(0.5f);
    std::uint64_t t = 100;
    for (const Case& c : cases) {
        editor.gestures.clear();
        c.input(t);
        platform.runUntil(t + 1000);
        EXPECT_EQ(editor.gestures, c.gestures) << c.name;
        // The wide gap keeps the click of one case from pairing with the next case's first click
        // as a double click.
        t += 2000;
    }
}

TEST(MultiFrameKnob, FrameForTheValueAndWhereItLies) {
    CBitmap* image = new CBitmap(20, 20 * 65);
    CMIKnob strip(CRect(0, 0, 20, 20), nullptr, 1, nullptr, image, 65, 270, 0, true);
    struct Case {
        float value;
        int frame;
    };
    // The frame is the value times 64, the last index, rounded down: 0.999 * 64 = 63.9 gives 63,
    // so the last frame needs the full value 1. A value of 1.7 is held at frame 64 and does not
    // run past the image.
    for (const Case k : {Case{0.5f, 32}, Case{1.0f, 64}, Case{0.999f, 63}, Case{0.0f, 0}, Case{1.7f, 64}}) {
        strip.setValue(k.value);
        EXPECT_EQ(strip.frameIndex(), k.frame) << k.value;
    }
    EXPECT_EQ(strip.frameOffset(32), CPoint(0, 640));
    // 12 frames in columns of 3: frame 7 is column 2, row 1.
    CMIKnob grid(CRect(0, 0, 20, 20), nullptr, 1, nullptr, image, 12, 270, 0, false);
    // Frame 7 is 2 * 3 + 1, so x is 2 * 20 and y is 1 * 20.
    EXPECT_EQ(grid.frameOffset(7), CPoint(40, 20));
    // No frames at all is one frame.
    CMIKnob none(CRect(0, 0, 20, 20), nullptr, 1, nullptr, image, 0, 270, 0, true);
    none.setValue(0.7f);
    EXPECT_EQ(none.frameIndex(), 0);
    image->forget();
}

TEST(MultiFrameKnob, DrawsTheChosenFrame) {
    // Frame i of the strip is filled with grey level 10 i.
    CBitmap* image = new CBitmap(4, 4 * 5);
    // Multiplying 0x0A0A0A by the frame number raises all three channels alike. The largest, frame
    // 4, gives 0x28 per channel, so nothing carries into the next one.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 4; ++x) image->pixels().row(y)[x] = 0xFF000000u | (0x0A0A0Au * std::uint32_t(y / 4));
    CMIKnob knob(CRect(2, 2, 6, 6), nullptr, 1, nullptr, image, 5, 270, 0, true);
    // The knob draws after this call, so it must hold its own reference to the image.
    image->forget();
    knob.setValue(0.75f);  // frame 3
    CSurface surface(8, 8, 0xFF000000u);
    CDrawContext context(nullptr, &surface);
    knob.draw(&context);
    // Frame 3 has grey 3 * 0x0A = 0x1E. Pixel (6, 6) below lies just outside, since the right and
    // bottom edges do not belong to the rectangle, and so keeps the surface's black.
    EXPECT_EQ(surface.pixel(3, 3), 0xFF1E1E1Eu);
    EXPECT_EQ(surface.pixel(6, 6), 0xFF000000u);
}

TEST(Slider, HandlePlacementAndMovingTrack) {
    CBitmap* handle = new CBitmap(8, 10);
    CBitmap* back = new CBitmap(100, 200);
    CSliderPl slider(CRect(0, 0, 20, 110), CRect(5, 5, 15, 105), nullptr, 1, handle, back);
    handle->forget();
    back->forget();
    slider.setValue(0.5f);
    CSurface surface(30, 120);
    CDrawContext context(nullptr, &surface);
    slider.draw(&context);
    // The handle's 10 pixels leave 90 of the 100 for travel. At 0.5 its top is 45 + 10 = 55 above
    // the bottom edge at 105, so y is 50.
    EXPECT_EQ(slider.getHandlePosition(), CPoint(5, 105 - 55));  // bottom - 55

    CRect moved(25, 45, 35, 145);
    slider.setViewSize(moved);
    // The new view rectangle is the old one moved by 20 and 40, and the track follows by the same
    // amount, keeping its size.
    EXPECT_EQ(slider.getTrackRect(), CRect(20, 40, 40, 150));
    EXPECT_EQ(slider.getKind(), CControlPl::kKindSlider);

    CSliderPl bare(CRect(0, 0, 20, 110), CRect(5, 5, 15, 105), nullptr, 1, nullptr, nullptr);
    // Without a handle and a background the control stays of the plain kind, not the slider kind.
    EXPECT_EQ(bare.getKind(), CControlPl::kKindPlain);
}

using SliderDrag = ControlFixture;

TEST_F(SliderDrag, PixelsMoveTheValueAlongTheLongSide) {
    auto* vertical = add(new CSliderPl(CRect(0, 0, 20, 200), CRect(0, 0, 20, 200), &listener, 1, nullptr, nullptr));
    // The two sliders overlap only in the top left corner. The presses at (10, 150) and (50, 10)
    // avoid it, so each reaches just one of them.
    auto* horizontal = add(new CSliderPl(CRect(0, 0, 200, 20), CRect(30, 0, 230, 20), &listener, 2, nullptr, nullptr));
    platform.press(10, CPoint(10, 150));
    platform.move(30, CPoint(10, 100));  // 50 up: 0.3
    platform.release(50, CPoint(10, 100));
    platform.press(100, CPoint(50, 10), kLButton | kShift);
    platform.move(120, CPoint(150, 10));  // 100 right, fine: 0.06
    platform.release(140, CPoint(150, 10));
    platform.runUntil(200);
    // Each pixel is worth 0.006: 50 * 0.006 = 0.3, and with Shift 100 * 0.006 / 10 = 0.06. The
    // movement counts from the press, so pressing somewhere on the track does not itself move the
    // value there.
    EXPECT_NEAR(vertical->getEditValue(), 0.3f, 1e-5);
    EXPECT_NEAR(horizontal->getEditValue(), 0.06f, 1e-5);
}

}  // namespace
