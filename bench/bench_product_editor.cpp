// The product editor's cost on the user-interface thread: opening the
// window (building every panel, the first full refresh and paint) and
// closing it, and the full refresh a program change asks for.
#include <benchmark/benchmark.h>

#include "platform/os/ThreadRole.h"
#include "platform/view/CFrame.h"
#include "platform/view/OffscreenPlatform.h"
#include "product/Vesprain.h"
#include "product/VesprainEditor.h"

namespace {

vst::VstIntPtr VSTCALL editorBenchHost(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*,
                                       float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct OpenablePlugin {
    OpenablePlugin() : synth(&editorBenchHost) {
        synth.setSampleRate(44100.0f);
        synth.setBlockSize(512);
        synth.resume();
        editor = dynamic_cast<VesprainEditor_c*>(synth.getEditor());
    }
    ~OpenablePlugin() {
        if (editor) editor->close();
        synth.close();
    }
    void open() {
        editor->open(&parent);
        editor->idle();  // the first full refresh and paint
    }

    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    VSTGUI::OffscreenPlatform platform;
    Vesprain_c synth;
    VesprainEditor_c* editor = nullptr;
    int parent = 0;
};

void BM_EditorOpenClose(benchmark::State& state) {
    OpenablePlugin plugin;
    if (!plugin.editor) {
        state.SkipWithError("no editor");
        return;
    }
    for (auto _ : state) {
        plugin.open();
        plugin.editor->close();
    }
    state.SetLabel("controls placed: build, refresh, paint, close");
}
BENCHMARK(BM_EditorOpenClose)->Unit(benchmark::kMillisecond);

void BM_EditorFullRefresh(benchmark::State& state) {
    OpenablePlugin plugin;
    if (!plugin.editor) {
        state.SkipWithError("no editor");
        return;
    }
    plugin.open();
    for (auto _ : state) {
        plugin.editor->requestFullRefresh();
        plugin.editor->idle();
    }
}
BENCHMARK(BM_EditorFullRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
