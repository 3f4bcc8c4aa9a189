// The framework's reactions to changed settings: the synth globals, the
// per-layer globals and the system settings turn into actions (layer
// selection, tuning, MIDI feedback, editor notes, solo and mute, outputs,
// preset selection and files, the layer's MIDI switches and transpose).
//
// Threads: reactions run on the thread of the write, usually under the
// written layer's parameter lock. Those that block or touch the
// user-interface (files, message boxes, the editor's colour scheme, layer
// selection) run at once only on the user-interface side outside a
// parameter write; otherwise they are posted to the idle queue.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "framework/layer/Instrument.h"
#include "framework/plugin/Synth.h"
#include "platform/os/ThreadRole.h"

void Synth::onParameterChanged(int layer, Part_c* part, int index) {
    const bool all = index == -1;
    const int row = clampLayer(layer);
    Instrument_c* object = instrument(row);

    // The editor's colour scheme and the preset files: user-interface
    // reactions, run at once only on that side outside a parameter write.
    const bool uiReaction =
        (all && part == nullptr) || (part == &sysGlo_ && index == SysGlo_c::kFontColor) ||
        (part == &synGloIns_ && (index == SynGloIns_c::kPresetSavePath || index == SynGloIns_c::kPresetLoadPath));
    if (uiReaction || (part == &sysGlo_ && all)) {
        if (onUserInterfaceSideUnlocked())
            runUserInterfaceReactions(layer, part, index);
        else
            postIdleCommand(kDeferredReaction, layer, index, part, nullptr, CmdBuffer_c::kAppend);
    }
    // "Edit Ins": a change on the user-interface side (the editor's writes,
    // which arrive inside the write and its layer lock) or while constructing
    // selects the layer at once; a change from anywhere else selects it at
    // the next idle drain. Nothing else reacts to it.
    if (part == &synGlo_ && index == SynGlo_c::kEditIns) {
        const int selected = synGlo_.getInt(0, SynGlo_c::kEditIns);
        if (os::isUserInterfaceThread() || constructing_.load() > 0)
            selectLayer(selected);
        else
            postIdleCommand('O', selected, 0, nullptr, nullptr, CmdBuffer_c::kAppend);
        return;
    }
    if (part == &synGloIns_ && index == SynGloIns_c::kPresetLoadPath) return;

    // Global tuning
    if ((part == &synGlo_ && index == SynGlo_c::kGloTune) || all) {
        const int tenths = synGlo_.getInt(0, SynGlo_c::kGloTune);
        if (tenths > 0) {
            globalTuneOffset_ = static_cast<float>(std::log(tenths / 4400.0) * 0.36067376022224085);
            globalTuneRatio_ = static_cast<float>(std::exp2(4.0 * globalTuneOffset_));
        }
    }
    // MIDI feedback switched on
    if ((part == &synGlo_ && index == SynGlo_c::kMidiCcMode) || all) {
        const int mode = synGlo_.getInt(0, SynGlo_c::kMidiCcMode);
        const int previous = lastCcMode_.exchange(mode);
        if (mode - previous == 1) postAudioCommand(cmd::kControllerFeedback, -1, -1, nullptr, nullptr, CmdBuffer_c::kReplace);
    }
    // The editor's keyboard: key x 1000 + velocity (velocity 0: note-off)
    if (part == &synGlo_ && index == SynGlo_c::kKeyboard) {
        const int v = synGlo_.getInt(0, SynGlo_c::kKeyboard);
        if (v < 200000) {
            const NoteC_c note(std::clamp(v / 1000, 0, 127), std::clamp(v % 1000, 0, 127), 0);
            postEditorNote(layer, note, true);
        }
    }

    if (part == &synGloIns_) {
        // Solo, mute and output
        if (index == SynGloIns_c::kSolo) applySoloMute(row, true, 0, dims_.layers - 1, false);
        if (index == SynGloIns_c::kMute) applySoloMute(row, false, 0, dims_.layers - 1, false);
        if (index == SynGloIns_c::kOutputSelection) checkLayerOutput(row);
        // The layer's folder and program
        if (index == SynGloIns_c::kBank)
            postIdleCommand(cmd::kSelectLayerFolder, row, synGloIns_.getInt(row, SynGloIns_c::kBank), nullptr, nullptr,
                            CmdBuffer_c::kAppend);
        if (index == SynGloIns_c::kProgram) {
            curProgram = layerSetting(currentLayer_, SynGloIns_c::kProgram);
            postIdleCommand(cmd::kSelectLayerPreset, row, synGloIns_.getInt(row, SynGloIns_c::kProgram), nullptr, nullptr,
                            CmdBuffer_c::kAppend);
        }
    }
    if (part == &synGlo_) {
        // The bank folder and program
        if (index == SynGlo_c::kBank)
            postIdleCommand(cmd::kSelectBankFolder, 0, synGlo_.getInt(0, SynGlo_c::kBank), nullptr, nullptr, CmdBuffer_c::kAppend);
        if (index == SynGlo_c::kProgram) {
            const int program = synGlo_.getInt(0, SynGlo_c::kProgram);
            curProgram = program;
            postIdleCommand(cmd::kSelectBankProgram, 0, program, nullptr, nullptr, CmdBuffer_c::kAppend);
        }
    }

    // The layer's MIDI switches and transpose. A change of another
    // part with the same index ends the reactions there.
    const bool layerPart = part == &synGloIns_;
    auto reacts = [&](int which) { return all || (layerPart && index == which); };
    auto endsHere = [&](int which) { return !all && !layerPart && index == which; };
    if (endsHere(SynGloIns_c::kReceiveModWheel)) return;
    if (reacts(SynGloIns_c::kReceiveModWheel) && object)
        object->setModWheelEnabled(synGloIns_.isOn(row, SynGloIns_c::kReceiveModWheel));
    if (endsHere(SynGloIns_c::kReceiveAftertouch)) return;
    if (reacts(SynGloIns_c::kReceiveAftertouch) && object)
        object->setPressureEnabled(synGloIns_.isOn(row, SynGloIns_c::kReceiveAftertouch));
    if (endsHere(SynGloIns_c::kReceiveSustainPed)) return;
    if (reacts(SynGloIns_c::kReceiveSustainPed) && object)
        object->setSustainEnabled(synGloIns_.isOn(row, SynGloIns_c::kReceiveSustainPed));
    if (endsHere(SynGloIns_c::kNoteFade)) return;
    if (reacts(SynGloIns_c::kNoteFade)) {
        postAudioCommand(cmd::kReleaseVoices, row, 0, nullptr, nullptr, CmdBuffer_c::kUnique);
        if (object) object->setTranspose(synGloIns_.getInt(row, SynGloIns_c::kNoteFade));
    }

    // A full refresh runs every entry's change callback, in entry order.
    if (all && map_ && callbackBits_) {
        for (int w = 0; w < callbackWords(); ++w)
            for (std::uint64_t bits = callbackBits_[w]; bits != 0; bits &= bits - 1) {
                const int m = w * 64 + std::countr_zero(bits);
                Part_c* owner = nullptr;
                int local = -1, entryRow = -1;
                resolveParameter(m, owner, local, entryRow);
                if (owner && local >= 0) runEntryCallback(m, owner, local);
            }
    }
}

// The reactions that block or reach the editor; user-interface side only.
void Synth::runUserInterfaceReactions(int layer, Part_c* part, int index) {
    const bool all = index == -1;
    const int row = clampLayer(layer);
    if ((part == &sysGlo_ && index == SysGlo_c::kFontColor) || all) {
        if (followsColorScheme_ && opened_.load() && hasEditor())
            editorServices().applyColorScheme(sysGlo_.getInt(0, SysGlo_c::kFontColor));
    }
    if (part == &synGlo_ && index == SynGlo_c::kEditIns) {
        selectLayer(synGlo_.getInt(0, SynGlo_c::kEditIns));
        return;
    }
    if (part == &synGloIns_ && index == SynGloIns_c::kPresetSavePath) {
        std::string path;
        synGloIns_.getTextString(row, SynGloIns_c::kPresetSavePath, path);
        saveProgramFile(row, path.c_str());
    }
    if (part == &synGloIns_ && index == SynGloIns_c::kPresetLoadPath) {
        std::string path;
        synGloIns_.getTextString(row, SynGloIns_c::kPresetLoadPath, path);
        if (!path.empty()) {
            presetPathLoad_ = loadProgramFile(row, path.c_str());
            if (presetPathLoad_ <= 0) osLib_.errorBox("Load Error", "This preset could not be loaded!");
        }
    }
}
