// The product editor through the host's opcodes.
#include <gtest/gtest.h>

#include "support/EffectDriver.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace {

using namespace test_support;

// Hosts ask for the window's size before they open it and size their window
// from the answer: it must be the layout the first opening shows.
TEST(VesprainEditor, ReportsTheSmallLayoutBeforeOpening) {
    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    AEffect* effect = createProduct();
    ASSERT_NE(effect, nullptr);
    Driver plugin(effect);
    plugin.open();
    vst::ERect* rect = nullptr;
    ASSERT_EQ(plugin.call(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->right, 911);
    EXPECT_EQ(rect->bottom, 567);
    plugin.close();
}

}  // namespace
