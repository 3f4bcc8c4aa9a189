// A small complete synth for tests: the product's dimensions, four layers,
// 32 voices that each hold one module part, the module registered as a
// registry row, and a handful of map entries bound to the module and to the
// global settings parts. Voices record what they are asked to play.
#pragma once

#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/plugin/Synth.h"
#include "framework/voice/Tone.h"
#include "product/Vesprain.h"
#include "support/TestHost.h"

// A module with a few parameters of different kinds; counts its updates.
class TestModule : public Part_c {
public:
    enum { kVersion, kCutoff, kMode, kLevel, kCount };

    std::int32_t getTypeId() const override { return typeIdOf("TMOD"); }
    void defineParameters(ParaSet_c** slot, int rows) override {
        if (!beginDefinition(slot, rows, kCount)) return;
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kCutoff].defineNumber("Cutoff", "Hz", 0.0f, 0, 100, 0, 50, 0);
        p[kMode].defineList("Mode", "", 0, 2, 4, 0, "LP  HP  BP  ", nullptr);
        p[kLevel].defineDecibel("Level", -24, 6, 0, true);
        endDefinition();
    }
    void updateParameters(int reason, int row, int index) override {
        ++updates;
        lastReason = reason;
        lastRow = row;
        lastIndex = index;
    }

    int updates = 0;
    int lastReason = 0, lastRow = -9, lastIndex = -9;
};

// A voice that records its notes; it keeps sounding until told to finish.
class TestVoice : public Tone_c {
public:
    TestVoice() { setChild(0, &module); }
    void playNote(int layerIndex, const NoteC_c& note, bool retrigger, bool legato) override {
        played.push_back(note);
        const Instrument_c* layer = synth ? synth->instrument(layerIndex) : nullptr;
        lastKeysSeen.push_back(layer ? layer->lastNote(note.channel) : -2);
        lastRetrigger = retrigger;
        lastLegato = legato;
        Tone_c::playNote(layerIndex, note, retrigger, legato);
    }
    void noteOff(int row, Note_c note) override {
        ++noteOffs;
        Tone_c::noteOff(row, note);
    }
    void fadeOut() override {
        ++fadeOuts;
        Tone_c::fadeOut();
    }
    bool render(int frames) override {
        renderedFrames += frames;
        return finishNow;
    }

    TestModule module;
    std::vector<NoteC_c> played;
    // The layer's last key on the note's channel when the note started.
    std::vector<int> lastKeysSeen;
    Synth* synth = nullptr;
    bool lastRetrigger = false;
    bool lastLegato = false;
    int noteOffs = 0;
    int fadeOuts = 0;
    long renderedFrames = 0;
    bool finishNow = false;
};

class TestSynth : public Synth {
public:
    // Map indexes of the test's entries.
    enum Entry {
        kCutoffEntry = 0,  // the voices' module, follows the current layer
        kModeEntry = 1,    // the module's list, fixed to layer 2 (switches to it)
        kMuteEntry = 2,    // per-layer globals, follows the layer
        kSoloEntry = 3,
        kEditInsEntry = 4,  // synth globals, fixed row 0 without switching
        kGloTuneEntry = 5,
        kKeyboardEntry = 6,
        kNoteFadeEntry = 7,
        kNotSettableEntry = 8,
        kProgramFileEntry = 9,
        kCcModeEntry = 10,
        kFontColorEntry = 11,  // system settings
        kHiddenEntry = 716,    // the module's level, hidden from the host
    };

    explicit TestSynth(vst::HostCallback host = &TestHost::callback)
        : Synth(host, Vesprain_c::productDimensions()), voices_(32) {}

    void open() override {
        if (opened_.load()) return;
        const AudioPause pause(*this);
        Synth::open();
        if (!map_ || !layerTable_ || !voiceTable_) return;
        constructing_.fetch_add(1);
        for (int l = 0; l < 4; ++l) {
            layers_[l].init(this, l, 32, false);
            layerTable_[l] = &layers_[l];
        }
        for (int v = 0; v < 32; ++v) voiceTable_[v] = &voices_[static_cast<std::size_t>(v)];
        for (int v = 0; v < 32; ++v)
            registerPart(moduleRow, v, &voices_[static_cast<std::size_t>(v)].module, 0, 32, kKindLayer);
        for (int v = 0; v < 32; ++v) {
            voices_[static_cast<std::size_t>(v)].setup(this, &synGlo_, v, nullptr, nullptr, 0, 0);
            voices_[static_cast<std::size_t>(v)].synth = this;
        }
        TestModule* module = &voices_[0].module;
        map_[kCutoffEntry].define(kCutoffEntry, "Cutoff", false, -1, 0, module, TestModule::kCutoff, false, -1,
                                  nullptr);
        map_[kModeEntry].define(kModeEntry, "Mode", false, 2, 0, module, TestModule::kMode, false, -1, nullptr);
        map_[kMuteEntry].define(kMuteEntry, "Mute", false, -1, 0, &synGloIns_, SynGloIns_c::kMute, false, -1, nullptr);
        map_[kSoloEntry].define(kSoloEntry, "Solo", false, -1, 0, &synGloIns_, SynGloIns_c::kSolo, false, -1, nullptr);
        map_[kEditInsEntry].define(kEditInsEntry, "Edit Ins", false, 1000, 0, &synGlo_, SynGlo_c::kEditIns, false, -1,
                                   nullptr);
        map_[kGloTuneEntry].define(kGloTuneEntry, "Glo Tune", false, 1000, 0, &synGlo_, SynGlo_c::kGloTune, false, -1,
                                   nullptr);
        map_[kKeyboardEntry].define(kKeyboardEntry, "keyboard", false, 1000, 0, &synGlo_, SynGlo_c::kKeyboard, false,
                                    -1, nullptr);
        map_[kNoteFadeEntry].define(kNoteFadeEntry, "Note Fade", false, -1, 0, &synGloIns_, SynGloIns_c::kNoteFade,
                                    false, -1, nullptr);
        map_[kNotSettableEntry].define(kNotSettableEntry, "Fixed", false, -1, 0, module, TestModule::kCutoff, true, -1,
                                       nullptr);
        map_[kProgramFileEntry].define(kProgramFileEntry, "File", false, -1, 0, module, TestModule::kCutoff, false, -1,
                                       nullptr);
        map_[kCcModeEntry].define(kCcModeEntry, "MIDI CC Mode", false, 1000, 0, &synGlo_, SynGlo_c::kMidiCcMode, false,
                                  -1, nullptr);
        map_[kFontColorEntry].define(kFontColorEntry, "Font Color", false, 1000, 0, &sysGlo_, SysGlo_c::kFontColor,
                                     false, -1, nullptr);
        map_[kHiddenEntry].define(kHiddenEntry, "Level", false, -1, 0, module, TestModule::kLevel, false, -1, nullptr);
        setProgramFileIndex(kProgramFileEntry);
        setRouteOwner(module);
        configureOutputs(1, 0, 2);
        opened_.store(isAllocated());
        constructing_.store(0);
    }

    Instrument_c& layer(int i) { return layers_[i]; }
    void setBankLists(bool programs, bool folders) {
        hasBankProgramList_ = programs;
        hasBankFolderList_ = folders;
    }
    TestVoice& testVoice(int i) { return voices_[static_cast<std::size_t>(i)]; }
    using Synth::layerSetting;

    int moduleRow = -1;

private:
    Instrument_c layers_[4];
    std::vector<TestVoice> voices_;
};
