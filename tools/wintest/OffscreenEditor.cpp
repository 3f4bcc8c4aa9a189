/*
 * Makes a plug-in in this process, drives it through its dispatcher to an open editor, draws that
 * editor's frame into a surface, and compares two such surfaces pixel by pixel. The calls follow a
 * fixed order: open, rate and block size, resume, state, editor, idles, drawing, then the closing
 * calls in reverse. The plug-in lives only within one rendering, so the surface is what remains
 * for the comparison.
 */
#include "tools/wintest/OffscreenEditor.h"

#include "platform/view/ViewKit.h"
#include "platform/vst/AudioEffect.h"
#include "tools/wintest/WindowHost.h"

namespace wintest {

namespace {

// Idles of the editor before the window host captures.
constexpr int kIdlesBeforeCapture = 3;
// Stands in for a parent window: the offscreen platform never uses it.
int placeholderWindow = 0;

}  // namespace

bool renderEditorOffscreen(EffectFactory create, VSTGUI::CSurface& out, std::string& error,
                           const std::function<void(AEffGUIEditor&)>& prepare, const std::vector<std::uint8_t>& state) {
    // Declared before the plug-in is made and destroyed on return, so the platform outlasts the
    // editor's closing and the plug-in's deletion.
    VSTGUI::OffscreenPlatform offscreen;
    AudioEffect* effect = create(&WindowHost::quietCallback);
    if (!effect) {
        error = "the creation function made no plug-in";
        return false;
    }
    // Through the plug-in's record, as the window host calls it.
    vst::AEffect* record = effect->getAeffect();
    auto call = [record](vst::VstInt32 opcode, vst::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return record->dispatcher(record, opcode, 0, value, ptr, opt);
    };
    call(vst::effOpen);
    call(vst::effSetSampleRate, 0, nullptr, float(WindowHost::kSampleRate));
    call(vst::effSetBlockSize, WindowHost::kBlockSize);
    call(vst::effMainsChanged, 1);
    if (!state.empty()) {
        std::vector<std::uint8_t> copy = state;  // the plug-in's to read during the call
        call(vst::effSetChunk, static_cast<vst::VstIntPtr>(copy.size()), copy.data());
    }
    auto* editor = dynamic_cast<AEffGUIEditor*>(effect->getEditor());
    bool rendered = false;
    // The order of the tests matters: the frame is asked for only once effEditOpen has answered.
    if (!editor || call(vst::effEditOpen, 0, &placeholderWindow) == 0 || !editor->getFrame()) {
        error = "the plug-in's editor did not open offscreen";
    } else {
        if (prepare) prepare(*editor);
        for (int i = 0; i < kIdlesBeforeCapture; ++i) call(vst::effEditIdle);
        editor->getFrame()->renderAll(out);
        rendered = true;
    }
    // Reached after a failed opening too, so the plug-in is deleted on both paths.
    call(vst::effEditClose);
    call(vst::effMainsChanged, 0);
    call(vst::effClose);  // deletes the plug-in
    return rendered;
}

// Scans row by row, so the first difference is the topmost, then the leftmost. The mask drops
// alpha: 0xFF102030 equals 0x00102030. firstX and firstY are left untouched when nothing differs
// or the sizes do.
int differingPixels(const VSTGUI::CSurface& a, const VSTGUI::CSurface& b, int& firstX, int& firstY) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFFu) != (b.pixel(x, y) & 0xFFFFFFu) && count++ == 0) {
                firstX = x;
                firstY = y;
            }
    return count;
}

}  // namespace wintest
