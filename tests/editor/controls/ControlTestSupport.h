// A frame on the offscreen platform with an editor stand-in that records
// edit gestures, and a listener that takes changes as the editor does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "editor/controls/CControlPl.h"
#include "platform/view/ViewKit.h"

namespace control_test {

using namespace VSTGUI;

struct Gesture {
    bool begin;
    long tag;
    bool operator==(const Gesture&) const = default;
};

class RecordingEditor : public CEditorInterface {
public:
    void beginEdit(long index) override { gestures.push_back({true, index}); }
    void endEdit(long index) override { gestures.push_back({false, index}); }
    long getKnobMode() const override { return 0; }
    std::vector<Gesture> gestures;
    CFrame* frame = nullptr;
};

// What one notification carried.
struct Report {
    std::uint64_t timeMs;
    bool stepUp;
    bool stepDown;
    bool rightButton;
    bool absolute;
    std::vector<std::pair<int, float>> values;  // taken with takeChangedValue
};

class TakingListener : public CControlListenerPl {
public:
    void valueChanged(CDrawContext*, CControl* control) override {
        auto* c = static_cast<CControlPl*>(control);
        Report r{os::monotonicMs(), c->stepUp, c->stepDown, c->rightButtonEdit, c->absoluteChange, {}};
        int tag = 0;
        float value = 0;
        while (c->takeChangedValue(tag, value)) r.values.emplace_back(tag, value);
        reports.push_back(r);
    }
    void controlClicked(CDrawContext*, CControl*, bool right) override { clicks.push_back(right); }
    std::vector<Report> reports;
    std::vector<bool> clicks;
};

struct ControlFixture : ::testing::Test {
    void SetUp() override {
        frame = new CFrame(CRect(0, 0, 300, 200), nullptr, &editor);
        editor.frame = frame;
    }
    void TearDown() override { frame->forget(); }
    template <class T>
    T* add(T* control) {
        frame->addView(control);
        return control;
    }
    // A press at where held for holdMs (release at the same place).
    void click(std::uint64_t t, CPoint where, long buttons, std::uint64_t holdMs = 20) {
        platform.press(t, where, buttons);
        platform.release(t + holdMs, where);
    }
    OffscreenPlatform platform;
    RecordingEditor editor;
    TakingListener listener;
    CFrame* frame = nullptr;
};

}  // namespace control_test
