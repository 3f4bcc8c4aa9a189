// Ownership of views, hit tests and handlers that dismantle their own
// container.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

namespace {

using namespace view_test;

TEST(ViewOwnership, AddRemoveForgetAndDestroy) {
    OffscreenPlatform platform;
    {
        auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
        auto* box = new CountedContainer(CRect(0, 0, 50, 50));
        auto* kept = new SolidView(CRect(0, 0, 10, 10), kRedCColor);
        auto* dropped = new SolidView(CRect(10, 0, 20, 10), kRedCColor);
        auto* inner = new SolidView(CRect(20, 0, 30, 10), kRedCColor);
        ASSERT_TRUE(box->addView(kept));
        ASSERT_TRUE(box->addView(dropped));
        ASSERT_TRUE(box->addView(inner));
        ASSERT_TRUE(frame->addView(box));
        EXPECT_FALSE(frame->addView(kept)) << "a view has one parent";
        EXPECT_FALSE(box->addView(nullptr));
        EXPECT_EQ(kept->getFrame(), frame);

        // Without forgetting: the caller holds the view again, detached.
        ASSERT_TRUE(box->removeView(kept, false));
        EXPECT_EQ(SolidView::alive, 3);
        EXPECT_EQ(kept->getFrame(), nullptr);
        EXPECT_EQ(kept->getParentView(), nullptr);
        EXPECT_FALSE(box->isChild(kept));
        // With forgetting: gone.
        ASSERT_TRUE(box->removeView(dropped, true));
        EXPECT_EQ(SolidView::alive, 2);
        EXPECT_FALSE(box->removeView(dropped, true)) << "no longer a child";

        // A remembered view survives its container's removeAll.
        inner->remember();
        box->removeAll(true);
        EXPECT_EQ(SolidView::alive, 2);
        EXPECT_EQ(inner->getNbReference(), 1);
        inner->forget();

        // The detached view moves to another container; the frame's
        // destruction releases everything still in the tree.
        ASSERT_TRUE(box->addView(kept));
        frame->forget();
    }
    EXPECT_EQ(SolidView::alive, 0);
    EXPECT_EQ(CountedContainer::alive, 0);
}

TEST(ViewOwnership, BitmapsAreSharedByReference) {
    auto* bitmap = new CBitmap(4, 4);
    {
        CView a(CRect(0, 0, 4, 4));
        CView b(CRect(0, 0, 4, 4));
        a.setBackground(bitmap);
        b.setBackground(bitmap);
        bitmap->forget();  // the views hold it now
        EXPECT_EQ(bitmap->getNbReference(), 2);
        b.setBackground(nullptr);
        EXPECT_EQ(bitmap->getNbReference(), 1);
    }
    // LeakSanitizer reports the bitmap if the last view kept it.
}

TEST(ViewHitTest, TopmostEnabledViewWithExclusiveEdges) {
    CViewContainer box(CRect(10, 10, 110, 110), nullptr);
    auto* bottom = new SolidView(CRect(0, 0, 50, 50), kRedCColor);
    auto* top = new SolidView(CRect(20, 20, 40, 40), kRedCColor);
    auto* disabled = new SolidView(CRect(25, 25, 35, 35), kRedCColor);
    disabled->setMouseEnabled(false);
    box.addView(bottom);
    box.addView(top);
    box.addView(disabled);

    struct Case {
        CPoint where;  // in the container's parent coordinates
        CView* expected;
    };
    const Case cases[] = {
        {{10, 10}, bottom},  // first pixel of the bottom view
        {{59, 59}, bottom},  // its last pixel
        {{60, 59}, nullptr}, // right edge is outside
        {{59, 60}, nullptr}, // bottom edge is outside
        {{31, 31}, top},     // topmost enabled view
        {{35, 35}, top},     // under the disabled one: skipped
        {{49, 30}, top},
        {{50, 30}, bottom},
    };
    for (const Case& c : cases) EXPECT_EQ(box.getViewAt(c.where), c.expected) << c.where.x << "," << c.where.y;

    top->setVisible(false);
    EXPECT_EQ(box.getViewAt(CPoint(35, 35)), bottom);
}

TEST(ViewHitTest, DeepSearchEndsAtTheInnermostView) {
    CViewContainer outer(CRect(0, 0, 100, 100), nullptr);
    auto* inner = new CViewContainer(CRect(10, 10, 60, 60), nullptr);
    auto* leaf = new SolidView(CRect(5, 5, 15, 15), kRedCColor);
    inner->addView(leaf);
    outer.addView(inner);
    EXPECT_EQ(outer.getViewAt(CPoint(17, 17), false), inner);
    EXPECT_EQ(outer.getViewAt(CPoint(17, 17), true), leaf);
    EXPECT_EQ(outer.getViewAt(CPoint(40, 40), true), inner) << "no leaf there: the container itself";
}

// On a press, removes (and releases) the container that holds it from the
// frame, then keeps using itself as handlers do.
class SelfRemovingView : public SolidView {
public:
    using SolidView::SolidView;
    void mouse(CDrawContext*, CPoint&, long) override {
        CFrame* frame = getFrame();
        CView* parent = getParentView();
        frame->removeView(parent, true);
        setColor(kWhiteCColor);  // this view must still be alive here
        handled = true;
    }
    bool handled = false;
};

TEST(ViewOwnership, HandlerMayRemoveItsOwnContainer) {
    OffscreenPlatform platform;
    {
        CFrame* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
        auto* box = new CountedContainer(CRect(10, 10, 90, 90));
        auto* child = new SelfRemovingView(CRect(0, 0, 40, 40), kRedCColor);
        box->addView(child);
        frame->addView(box);
        frame->setFocusView(child);

        platform.press(10, CPoint(20, 20));
        platform.release(20, CPoint(20, 20));
        platform.runUntil(30);

        EXPECT_EQ(CountedContainer::alive, 0);
        EXPECT_EQ(SolidView::alive, 0);
        EXPECT_EQ(frame->getNbViews(), 0);
        EXPECT_EQ(frame->getFocusView(), nullptr) << "the frame forgot the removed focus view";
        frame->idle();
        frame->forget();
    }
}

}  // namespace
