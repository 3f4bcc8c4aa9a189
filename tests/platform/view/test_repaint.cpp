// The damage-region repaint against a full render.
#include <gtest/gtest.h>

#include <random>

#include "ViewTestSupport.h"

namespace {

using namespace view_test;

// A half-transparent view: what lies under it shows through, so a repaint
// that skips the views below a damaged area is caught.
class GlassView : public SolidView {
public:
    using SolidView::SolidView;
    // Works on a copy of the colour, so the stored one keeps its alpha. Blending depends on the
    // pixels already there: filling twice without redrawing what lies below gives a different
    // result.
    void draw(CDrawContext* context) override {
        CColor tint = color;
        tint.alpha = 128;
        context->setFillColor(tint);
        context->fillRect(size);
        context->setFontColor(kWhiteCColor);
        context->setFont(kNormalFontSmall);
        context->drawString("ab", size, false, kCenterText);
    }
};

// Makes one random change per step, then compares the surface that idle() kept up to date with a
// complete render. Comparing after each step names the step that went wrong, before later repaints
// can cover the error.
TEST(Repaint, RandomStepsMatchAFullRender) {
    OffscreenPlatform platform;
    // The fixed seed lets a failing step be reproduced by running the same build again.
    std::mt19937 random(2026);
    const auto pick = [&random](int n) { return int(random() % std::uint32_t(n)); };
    const auto color = [&] { return CColor{std::uint8_t(pick(256)), std::uint8_t(pick(256)), std::uint8_t(pick(256)), 255}; };
    // Never empty, but may cross the parent's edges: rect(140, 100) gives a left of -10 to 129 and
    // a width of 1 to 70.
    const auto rect = [&](int w, int h) {
        const int x = pick(w) - 10, y = pick(h) - 10;
        return CRect(x, y, x + 1 + pick(w / 2), y + 1 + pick(h / 2));
    };

    CFrame* frame = new CFrame(CRect(0, 0, 160, 120), nullptr, nullptr);
    // Starts with the frame, so there is a parent to pick from the first step on; boxes are never
    // removed, so these pointers stay valid.
    std::vector<CViewContainer*> containers{frame};
    std::vector<SolidView*> views;
    CSurface full;
    for (int step = 0; step < 200; ++step) {
        // Without views only adding is possible, and pick(0) would divide by zero.
        const int action = views.empty() ? 0 : pick(6);
        if (action == 0 || action == 1) {  // add a view or a container
            CViewContainer* parent = containers[std::size_t(pick(int(containers.size())))];
            // With the frame and five boxes in place, action 1 adds a view instead.
            if (action == 1 && containers.size() < 6) {
                auto* box = new CViewContainer(rect(140, 100), nullptr);
                box->setBackgroundColor(color());
                parent->addView(box);
                containers.push_back(box);
            } else {
                SolidView* v = pick(2) ? new SolidView(rect(140, 100), color()) : new GlassView(rect(140, 100), color());
                parent->addView(v);
                views.push_back(v);
            }
        } else if (action == 2) {  // remove a view
            const std::size_t i = std::size_t(pick(int(views.size())));
            static_cast<CViewContainer*>(views[i]->getParentView())->removeView(views[i], true);
            // The pointer must go too, or a later step could pick the released view.
            views.erase(views.begin() + std::ptrdiff_t(i));
        } else if (action == 3) {  // recolour: only its dirty flag tells
            views[std::size_t(pick(int(views.size())))]->setColor(color());
        } else if (action == 4) {  // move
            CRect r = rect(140, 100);
            views[std::size_t(pick(int(views.size())))]->setViewSize(r);
        } else {  // show or hide
            SolidView* v = views[std::size_t(pick(int(views.size())))];
            v->setVisible(!v->isVisible());
        }
        frame->idle();
        frame->renderAll(full);
        ASSERT_EQ(frame->getSurface(), full) << "step " << step;
    }
    EXPECT_GT(platform.presentCount(), 0);
    frame->forget();
}

TEST(Repaint, IdleWithoutChangesPaintsNothing) {
    OffscreenPlatform platform;
    CFrame* frame = new CFrame(CRect(0, 0, 20, 20), nullptr, nullptr);
    frame->addView(new SolidView(CRect(2, 2, 8, 8), kRedCColor));
    // Paints the newly added view first, so that the count below starts from a settled frame.
    frame->idle();
    const int presents = platform.presentCount();
    frame->idle();
    EXPECT_EQ(platform.presentCount(), presents);
    EXPECT_FALSE(frame->hasDamage());
    frame->forget();
}

}  // namespace
