// A fixture base: the product opened as a host opens it (through its entry,
// with its own settings), its editor window open in the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "editor/controls/CModulFramePl.h"
#include "platform/view/OffscreenPlatform.h"
#include "product/Vesprain.h"
#include "product/VesprainEditor.h"
#include "support/EffectDriver.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace test_support {

class OpenedProductEditor : public ::testing::Test {
protected:
    void SetUp() override {
        effect = createProduct();
        ASSERT_NE(effect, nullptr);
        plugin = std::make_unique<Driver>(effect);
        plugin->open();
        // Hosts name the rate right after opening: the waves are built then.
        plugin->rate(44100.0f);
        synth = dynamic_cast<Vesprain_c*>(static_cast<AudioEffect*>(effect->object));
        ASSERT_NE(synth, nullptr);
        editor = dynamic_cast<VesprainEditor_c*>(synth->getEditor());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(plugin->call(effEditOpen, 0, 0, &parent), 1);
    }
    void TearDown() override {
        if (plugin && editor) plugin->call(effEditClose);
        if (plugin) plugin->close();
    }
    // Whether the main container shows sub-frame number.
    bool shown(int number) const {
        CModulFramePl* f = editor->getSubFrame(number);
        return f && editor->mainContainer()->isChild(f);
    }

    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    VSTGUI::OffscreenPlatform platform;
    AEffect* effect = nullptr;
    std::unique_ptr<Driver> plugin;
    Vesprain_c* synth = nullptr;
    VesprainEditor_c* editor = nullptr;
    int parent = 0;
};

}  // namespace test_support
