// libFuzzer target: the whole instrument rendering what the input sets up.
//
// Input (FuzzedDataProvider): one of four sample rates from 22,050 to
// 384,000 Hz; for each of the four layers the kinds of its four generator
// slots (analog, wave table, noise, audio input), two filter slots (ladder,
// state variable, multi-slope, comb), eight envelope slots and four effect
// slots (all twelve kinds), with their switches; then writes of random normalised values to
// random parameters of every part of the voice, of the layer's effect
// section and of the layer-global part, each followed by the change rules;
// then 256 frames in blocks of 1, 7, 8, 13 or 256 frames with MIDI (notes,
// controllers, pitch bend) and an audio input of up to +-32. Inputs stay
// small so that a fuzzing run of a minute tries thousands of them.
//
// Run it for a while (the instances live across inputs, so a finding is
// reproduced by the run's input sequence more reliably than by one input):
//   mkdir -p /tmp/instrument && <build>/fuzz/fuzz_instrument -max_total_time=600 \
//     /tmp/instrument tests/fuzz/corpus/instrument
//
// Checks, beyond the sanitizers (address, undefined, float-cast-overflow):
// every output sample is finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "framework/globals/SynGloIns.h"
#include "framework/midi/Note.h"
#include "framework/parts/ParaSet.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"

namespace fuzz_instrument {

using G = VesprainGlo_c;

constexpr std::array<int, 5> kBlockSizes = {1, 7, 8, 13, 256};
// The lowest and the highest supported rate and common ones between.
constexpr std::array<float, 4> kRates = {22050.0f, 44100.0f, 96000.0f, 384000.0f};
constexpr int kMaxBlock = 256;
// Frames rendered per input (bounded run time).
constexpr int kMaxFrames = 256;
constexpr int kMaxWrites = 64;
constexpr float kInputPeak = 32.0f;

vst::VstIntPtr host(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

void global(Vesprain_c& synth, int layer, int index, int value) {
    synth.layerGlobalPart().setInt(layer, index, value);
    synth.onParameterChanged(layer, &synth.layerGlobalPart(), index);
}

void chooseKinds(Vesprain_c& synth, int layer, FuzzedDataProvider& data) {
    synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kMute, 0);
    for (int g = 0; g < 4; ++g) {
        global(synth, layer, G::kGen0Type + g * G::kGenStride, data.ConsumeIntegralInRange(0, 3));
        global(synth, layer, G::kGen0On + g * G::kGenStride, data.ConsumeIntegralInRange(0, 1));
    }
    global(synth, layer, G::kVar0Type, data.ConsumeIntegralInRange(0, 3));
    global(synth, layer, G::kVar0On, data.ConsumeIntegralInRange(0, 1));
    global(synth, layer, G::kVar1Type, data.ConsumeIntegralInRange(0, 3));
    global(synth, layer, G::kVar1On, data.ConsumeIntegralInRange(0, 1));
    for (int e = 0; e < 8; ++e) global(synth, layer, G::kEnv0Type + e, data.ConsumeIntegralInRange(0, 1));
    const int types[] = {G::kEff0Type, G::kEff1Type, G::kEff2Type, G::kEff3Type};
    const int ons[] = {G::kEff0On, G::kEff1On, G::kEff2On, G::kEff3On};
    for (int s = 0; s < 4; ++s) {
        global(synth, layer, types[s], data.ConsumeIntegralInRange(0, VesprainInst_c::kKinds - 1));
        global(synth, layer, ons[s], data.ConsumeIntegralInRange(0, 1));
    }
}

// A part whose parameters the input may write: the voice's children, the
// layer's effect section, the layer-global part.
Part_c* pickPart(Vesprain_c& synth, int layer, FuzzedDataProvider& data) {
    const int voiceParts = VesprainTone_c::kChildren;
    const int layerParts = VesprainInst_c::kChildren;
    const int pick = data.ConsumeIntegralInRange(0, voiceParts + layerParts);
    if (pick < voiceParts) return synth.productVoice(0).part(pick);
    if (pick < voiceParts + layerParts) return synth.layer(layer).child(pick - voiceParts);
    return &synth.layerGlobalPart();
}

void writeParameters(Vesprain_c& synth, FuzzedDataProvider& data) {
    const int writes = data.ConsumeIntegralInRange(0, kMaxWrites);
    for (int w = 0; w < writes && data.remaining_bytes() > 0; ++w) {
        const int layer = data.ConsumeIntegralInRange(0, 3);
        Part_c* part = pickPart(synth, layer, data);
        if (!part || !part->parameterSet()) continue;
        const int count = part->parameterSet()->count();
        if (count <= 0) continue;
        const int index = data.ConsumeIntegralInRange(0, count - 1);
        part->setNormalized(layer, index, data.ConsumeFloatingPointInRange(0.0f, 1.0f));
        synth.onParameterChanged(layer, part, index);
    }
}

void addMidi(std::vector<vst::VstMidiEvent>& events, FuzzedDataProvider& data, int frames) {
    const int count = data.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        vst::VstMidiEvent e{};
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent);
        e.deltaFrames = data.ConsumeIntegralInRange(0, frames - 1);
        static constexpr std::uint8_t kStatus[] = {0x90, 0x80, 0xB0, 0xE0, 0xD0};
        e.midiData[0] = static_cast<char>(data.PickValueInArray(kStatus) | data.ConsumeIntegralInRange(0, 3));
        e.midiData[1] = static_cast<char>(data.ConsumeIntegralInRange(0, 127));
        e.midiData[2] = static_cast<char>(data.ConsumeIntegralInRange(0, 127));
        events.push_back(e);
    }
}

// One instance per sample rate, made at its first use and kept: opening the
// instrument and building its wave tables for a rate costs far more than an
// input's render. Each input stops every note first; the parameters it does
// not write keep the values an earlier input left.
Vesprain_c& instanceFor(float rate) {
    static std::array<std::unique_ptr<Vesprain_c>, kRates.size()> instances;
    std::size_t i = 0;
    while (i + 1 < kRates.size() && kRates[i] != rate) ++i;
    if (!instances[i]) {
        instances[i] = std::make_unique<Vesprain_c>(&host);
        instances[i]->setSampleRate(rate);
        instances[i]->setBlockSize(kMaxBlock);
        instances[i]->resume();
    }
    return *instances[i];
}

int run(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const float rate = data.PickValueInArray(kRates);

    os::ThreadRoleScope ui(os::ThreadRole::UserInterface);
    Vesprain_c& synth = instanceFor(rate);
    synth.stopAllNotes();
    for (int layer = 0; layer < 4; ++layer) chooseKinds(synth, layer, data);
    writeParameters(synth, data);

    std::array<float, kMaxBlock> inL{}, inR{}, outL{}, outR{};
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    std::vector<vst::VstMidiEvent> events;
    std::vector<char> listStorage;
    {
        os::ThreadRoleScope audio(os::ThreadRole::Audio);
        // A first note on every layer, so that voices sound even when the
        // input runs short.
        for (int layer = 0; layer < 4; ++layer) synth.noteOn(layer, NoteC_c(60, 100, 0), NoteC_c(60, 100, 0));
        int done = 0;
        while (done < kMaxFrames) {
            const int frames = data.PickValueInArray(kBlockSizes);
            events.clear();
            addMidi(events, data, frames);
            if (!events.empty()) {
                listStorage.assign(sizeof(vst::VstEvents) + events.size() * sizeof(vst::VstEvent*), 0);
                auto* list = reinterpret_cast<vst::VstEvents*>(listStorage.data());
                list->numEvents = static_cast<vst::VstInt32>(events.size());
                vst::VstEvent** slots = list->events;  // the array continues past its declared size
                for (std::size_t i = 0; i < events.size(); ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
                synth.processEvents(list);
            }
            const float level = data.ConsumeFloatingPointInRange(-kInputPeak, kInputPeak);
            for (int i = 0; i < frames; ++i) {
                inL[static_cast<std::size_t>(i)] = (i & 1) ? level : -level;
                inR[static_cast<std::size_t>(i)] = level * static_cast<float>(i % 13) / 13.0f;
            }
            synth.processReplacing(inputs, outputs, frames);
            for (int i = 0; i < frames; ++i)
                if (!std::isfinite(outL[static_cast<std::size_t>(i)]) || !std::isfinite(outR[static_cast<std::size_t>(i)])) {
                    std::fprintf(stderr, "non-finite output at frame %d (rate %.0f, block %d)\n", done + i,
                                 static_cast<double>(rate), frames);
                    std::abort();
                }
            done += frames;
        }
    }
    return 0;
}

}  // namespace fuzz_instrument

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_instrument::run(data, size);
}
