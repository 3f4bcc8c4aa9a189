// The instrument's wiring, made once per opening: the voices bound to the
// plug-in, every part of every voice and layer registered as a module row
// (the row order is the block order of a layer program and never changes),
// the named buses, their readers, and the audio routes that the layer-global
// part's route parameters select.
#include <algorithm>
#include <iterator>

#include "framework/audio/ConstantBuffers.h"
#include "framework/parts/PartRow.h"
#include "product/Vesprain.h"

namespace {

// A layer renders one chunk at a time through its own buses; the output bus
// spans the whole host block, which the layers fill chunk after chunk.
constexpr int kBusFrames = kChunkFrames;
constexpr int kOutputBusFrames = kMaxBlockFrames;

// One line per bus, read by step 3 of buildPatchBay: ones chooses between unityBuffer() and
// antiDenormalPattern() as the refill source, and the two scope flags go to init as they are. The
// table is read by bus number from 0 up to kOutBuf, so a bus added to the enum needs its line at
// the same place here.
struct BusSetup {
    const char* name;
    int channels;
    bool ones;        // refilled with 1.0 (cross-modulation with nothing in it multiplies by 1)
    bool voiceScope;  // refilled before each voice
    bool layerScope;  // refilled once per chunk of a layer
};

// Indexed by Vesprain_c::Bus; "OutBuf" is set up over the host's channels.
constexpr BusSetup kBusSetups[] = {
    {"XModBuf0", 1, true, true, false},   {"XModBuf1", 1, true, true, false},
    {"PanBuf0", 1, false, true, false},   {"PanBuf1", 1, false, true, false},
    {"PanBuf2", 1, false, true, false},   {"PanBuf3", 1, false, true, false},
    {"FilBuf0", 1, false, true, false},   {"FilBuf1", 2, false, true, false},
    {"XModBufF0", 1, false, true, false}, {"XModBufF1", 1, false, true, false},
    {"EffBuf0", 2, false, false, true},   {"EffBuf1", 2, false, false, true},
    {"EffBuf2", 2, false, false, true},   {"EffBuf3", 2, false, false, true},
    {"EffBufS", 2, false, false, true},   {"PreOutBuf", 2, false, false, true},
};

// Voice children in registry order, with the order (instance) of each row.
struct VoiceRow {
    // The child number VesprainTone_c::part is asked for.
    int child;
    // Counts within one type of part, so it repeats across the table: the five-stage and the ADSFR
    // envelopes both run 0 to 7.
    int order;
};

// First group, before the layer rows: five-stage envelopes, ADSFR envelopes, glide.
constexpr VoiceRow kEnvelopeRows[] = {
    {VesprainTone_c::kFiveStage0 + 0, 0}, {VesprainTone_c::kFiveStage0 + 1, 1}, {VesprainTone_c::kFiveStage0 + 2, 2},
    {VesprainTone_c::kFiveStage0 + 3, 3}, {VesprainTone_c::kFiveStage0 + 4, 4}, {VesprainTone_c::kFiveStage0 + 5, 5},
    {VesprainTone_c::kFiveStage0 + 6, 6}, {VesprainTone_c::kFiveStage0 + 7, 7}, {VesprainTone_c::kAdsfr0 + 0, 0},
    {VesprainTone_c::kAdsfr0 + 1, 1},     {VesprainTone_c::kAdsfr0 + 2, 2},     {VesprainTone_c::kAdsfr0 + 3, 3},
    {VesprainTone_c::kAdsfr0 + 4, 4},     {VesprainTone_c::kAdsfr0 + 5, 5},     {VesprainTone_c::kAdsfr0 + 6, 6},
    {VesprainTone_c::kAdsfr0 + 7, 7},     {VesprainTone_c::kGlide, 0},
};

// Effect kinds in the order of their registry rows (and of their input connections).
constexpr int kEffectRowKinds[] = {
    VesprainInst_c::kDelay,       VesprainInst_c::kChorus,  VesprainInst_c::kPhaser,  VesprainInst_c::kFilter,
    VesprainInst_c::kReverb,      VesprainInst_c::kStereoDelay, VesprainInst_c::kChorus2, VesprainInst_c::kFlanger,
    VesprainInst_c::kGator,       VesprainInst_c::kWah,     VesprainInst_c::kCompressor, VesprainInst_c::kLoFi,
};

// Route names of the effect kinds in that order, by instance.
constexpr const char* kEffectRouteNames[][VesprainInst_c::kSlots] = {
    {"Delay  0", "Delay  1", "Delay  2", "Delay  3"},     {"Chorus 0", "Chorus 1", "Chorus 2", "Chorus 3"},
    {"Phaser 0", "Phaser 1", "Phaser 2", "Phaser 3"},     {"GloFil 0", "GloFil 1", "GloFil 2", "GloFil 3"},
    {"Reverb 0", "Reverb 1", "Reverb 2", "Reverb 3"},     {"DelaySt0", "DelaySt1", "DelaySt2", "DelaySt3"},
    {"Chorus 20", "Chorus 21", "Chorus 22", "Chorus 23"}, {"Flanger 0", "Flanger 1", "Flanger 2", "Flanger 3"},
    {"Gator   0", "Gator   1", "Gator   2", "Gator   3"}, {"Wah     0", "Wah     1", "Wah     2", "Wah     3"},
    {"Compr   0", "Compr   1", "Compr   2", "Comp    3"}, {"LoFi    0", "LoFi    1", "LoFi    2", "LoFi    3"},
};

}  // namespace

// The steps depend on each other: registering parts yields the row numbers that steps 4 and 5
// connect and route, and step 3 sets the buses up before either of them uses one. Moving a
// registration also moves the rows behind it, and with them the block order of a layer program.
void Vesprain_c::buildPatchBay() {
    // 1. Voices.
    for (int v = 0; v < kVoices; ++v) {
        // All voices write their control streams to the same arrays, so the contents stand for one
        // voice at a time. This is why a layer that holds a voice's filter back
        // (VesprainInst_c::keepHeld) copies the streams first.
        voices_[v].setControlArrays(controlArrays_);
        voices_[v].attach(this, &glo_, syncBitArrays_, v);
        if (voiceTable_) voiceTable_[v] = &voices_[v];
    }

    // 2. Module rows, first group.
    registerPartRowFirst(&glo_, 0, 1, kKindLayer);
    // Each wave ROM gets a row of its own with a single part, its index serving as the order.
    for (int k = 0; k < kWaveRoms; ++k) registerPartRowFirst(&waveRoms_[k], k, 1, kKindLayer);
    // A row number of -1 means the row does not exist yet. registerPart writes the number back
    // through its first argument, so the first voice's call opens the row and the later voices
    // join it. Every row array below has to start at -1 for the same reason.
    int rows[64];
    std::fill(std::begin(rows), std::end(rows), -1);
    constexpr int kEnvelopeRowCount = static_cast<int>(sizeof(kEnvelopeRows) / sizeof(kEnvelopeRows[0]));
    for (int v = 0; v < kVoices; ++v)
        for (int r = 0; r < kEnvelopeRowCount; ++r)
            registerPart(rows[r], v, voices_[v].part(kEnvelopeRows[r].child), kEnvelopeRows[r].order, kVoices,
                         kKindLayer);
    // The layers' rows: arpeggiator, chord memory, each effect kind's
    // instances 0..3, then level and pan.
    int effectRows[VesprainInst_c::kKinds][VesprainInst_c::kSlots];
    // Indexed by the Kind value, not by registry position. The two differ: kPhaser is 3 but stands
    // third (position 2) in kEffectRowKinds, so a lookup by position has to go through that table,
    // as in effectRows[kEffectRowKinds[2]][k].
    for (auto& kindRows : effectRows) std::fill(std::begin(kindRows), std::end(kindRows), -1);
    int levelPanRow = -1, stepSeqRow = -1, chordRow = -1;
    // A layer contributes 51 parts: arpeggiator, chord memory, 12 kinds with 4 instances each, and
    // level and pan. Both layers' and voices' rows hold one part per owner, but here the owner
    // count is kLayers.
    for (int l = 0; l < kLayers; ++l) {
        registerPart(stepSeqRow, l, &layers_[l].stepSeq(), 0, kLayers, kKindLayer);
        registerPart(chordRow, l, &layers_[l].chordMemory(), 0, kLayers, kKindLayer);
        for (const int kind : kEffectRowKinds)
            for (int k = 0; k < VesprainInst_c::kSlots; ++k)
                registerPart(effectRows[kind][k], l, layers_[l].instance(kind, k), k, kLayers, kKindLayer);
        registerPart(levelPanRow, l, &layers_[l].levelPan(), 0, kLayers, kKindLayer);
    }
    // The remaining voice parts.
    const VoiceRow soundRows[] = {
        {VesprainTone_c::kAnalog0, 0},     {VesprainTone_c::kAnalog0 + 1, 1},  {VesprainTone_c::kAnalog0 + 2, 2},
        {VesprainTone_c::kAnalog0 + 3, 3}, {VesprainTone_c::kMoog0, 0},        {VesprainTone_c::kMoog0 + 1, 1},
        {VesprainTone_c::kSv0, 0},         {VesprainTone_c::kSv0 + 1, 1},      {VesprainTone_c::kPan0, 0},
        {VesprainTone_c::kPan0 + 1, 1},    {VesprainTone_c::kPan0 + 2, 2},     {VesprainTone_c::kPan0 + 3, 3},
        {VesprainTone_c::kDigital0, 0},    {VesprainTone_c::kDigital0 + 1, 1}, {VesprainTone_c::kDigital0 + 2, 2},
        {VesprainTone_c::kDigital0 + 3, 3}, {VesprainTone_c::kNoise0, 0},      {VesprainTone_c::kNoise0 + 1, 1},
        {VesprainTone_c::kNoise0 + 2, 2},  {VesprainTone_c::kNoise0 + 3, 3},   {VesprainTone_c::kSaturator0, 0},
        {VesprainTone_c::kSaturator0 + 1, 1},
    };
    // Offsets of each group's first entry in soundRows, whose row numbers land in sound at the
    // same index. The second state-variable filter, for example, is sound[kSvRow + 1], entry 7. An
    // entry inserted into the table shifts every later offset, and the count of 22 used below.
    enum SoundRow { kAnalogRow = 0, kMoogRow = 4, kSvRow = 6, kPanRow = 8, kDigitalRow = 12, kNoiseRow = 16,
                    kSaturatorRow = 20 };
    int sound[22];
    int delayEnvelope[4], distortion[2], comb[2], audioIn = -1;
    std::fill(std::begin(sound), std::end(sound), -1);
    std::fill(std::begin(delayEnvelope), std::end(delayEnvelope), -1);
    std::fill(std::begin(distortion), std::end(distortion), -1);
    std::fill(std::begin(comb), std::end(comb), -1);
    for (int v = 0; v < kVoices; ++v) {
        for (int r = 0; r < 22; ++r)
            registerPart(sound[r], v, voices_[v].part(soundRows[r].child), soundRows[r].order, kVoices, kKindLayer);
        // The delay envelope is not a child of the voice but sits inside the LFO part, hence the
        // cast, which is unchecked and relies on children kLfo0 to kLfo0 + 3 being AdvLFO_c. The
        // LFOs that contain them get their own rows only in step 6.
        for (int i = 0; i < 4; ++i)
            registerPart(delayEnvelope[i], v, &static_cast<AdvLFO_c*>(voices_[v].part(VesprainTone_c::kLfo0 + i))->innerEnvelope(),
                         i, kVoices, kKindLayer);
        for (int s = 0; s < 2; ++s)
            registerPart(distortion[s], v, voices_[v].part(VesprainTone_c::kXm0 + s), s, kVoices, kKindLayer);
        for (int s = 0; s < 2; ++s)
            registerPart(comb[s], v, voices_[v].part(VesprainTone_c::kComb0 + s), s, kVoices, kKindLayer);
        registerPart(audioIn, v, voices_[v].part(VesprainTone_c::kAudioIn), 0, kVoices, kKindLayer);
    }

    // 3. Buses.
    for (int b = 0; b < kOutBuf; ++b) {
        const BusSetup& setup = kBusSetups[b];
        buses_[b].init(setup.name, kBusFrames, setup.channels, setup.ones ? unityBuffer() : antiDenormalPattern(),
                       setup.voiceScope, setup.layerScope);
    }
    // OutBuf gets no refill flags: every layer's level and pan stage adds to it, and a refill per
    // voice or per layer chunk would wipe out the layers already rendered.
    buses_[kOutBuf].initShared("OutBuf", kOutputBusFrames, 2, antiDenormalPattern());

    // 4. Inputs.
    // Cross-modulation: generator slot 0 modulates slot 1, slot 2 modulates
    // slot 3 (their routes 3 and 4 write these buses).
    for (const int r : {sound[kAnalogRow + 1], sound[kDigitalRow + 1], sound[kNoiseRow + 1]})
        connectRowClient(r, &buses_[kXModBuf0], false);
    for (const int r : {sound[kAnalogRow + 3], sound[kDigitalRow + 3], sound[kNoiseRow + 3]})
        connectRowClient(r, &buses_[kXModBuf1], false);
    // The state-variable filters are connected twice: here to their modulation buses, with the
    // last argument true, and below to the filter slot's input like the other filters. Generator
    // slots 1 and 3 write these modulation buses through route value 3.
    connectRowClient(sound[kSvRow], &buses_[kXModBufF0], true);
    connectRowClient(sound[kSvRow + 1], &buses_[kXModBufF1], true);
    for (int k = 0; k < 4; ++k) connectRowClient(sound[kPanRow + k], &buses_[kPanBuf0 + k], false);
    // Everything that can work in filter slot s reads the same bus. The saturator also writes back
    // to it (its route in step 5), so it works on the slot's input in place.
    for (int s = 0; s < 2; ++s)
        for (const int r : {sound[kSaturatorRow + s], sound[kMoogRow + s], sound[kSvRow + s], distortion[s], comb[s]})
            connectRowClient(r, &buses_[kFilBuf0 + s], false);
    // All twelve kinds of a slot listen to that slot's bus, so changing the kind needs no new
    // wiring: setActiveEffect only changes which instance runs.
    for (int k = 0; k < VesprainInst_c::kSlots; ++k)
        for (const int kind : kEffectRowKinds) connectRowClient(effectRows[kind][k], &buses_[kEffBuf0 + k], false);
    connectRowClient(levelPanRow, &buses_[kPreOutBuf], false);
    // No row reads the send, hence -1: renderLayerEffects itself mixes it into the inputs of
    // effect slots 0 and 2.
    connectRowClient(-1, &buses_[kEffBufS], false);

    // 5. Routes.
    const int generatorRows[3][4] = {
        {sound[kAnalogRow], sound[kAnalogRow + 1], sound[kAnalogRow + 2], sound[kAnalogRow + 3]},
        {sound[kDigitalRow], sound[kDigitalRow + 1], sound[kDigitalRow + 2], sound[kDigitalRow + 3]},
        {sound[kNoiseRow], sound[kNoiseRow + 1], sound[kNoiseRow + 2], sound[kNoiseRow + 3]},
    };
    const char* const generatorNames[3][4] = {{"Osc A 0", "Osc A 1", "Osc A 2", "Osc A 3"},
                                              {"Osc D0", "Osc D1", "Osc D2", "Osc D3"},
                                              {"Osc N 0", "Osc N 1", "Osc N 2", "Osc N 3"}};
    const int routeParameter[4] = {VesprainGlo_c::kGen0Route, VesprainGlo_c::kGen1Route, VesprainGlo_c::kGen2Route,
                                   VesprainGlo_c::kGen3Route};
    // Output bus of generator slot g for route value v (none past the list).
    auto generatorBus = [this](int g, int v) -> InBuffer2_c* {
        switch (v) {
            case 0: return &buses_[kFilBuf0];
            case 1: return &buses_[kFilBuf1];
            case 2: return &buses_[kPanBuf0 + g];
            // Even slots modulate the next generator, odd slots a state-variable filter: slot 1
            // goes to XModBufF0 for filter 0, slot 3 to XModBufF1 for filter 1.
            case 3: return g == 0 ? &buses_[kXModBuf0] : g == 1 ? &buses_[kXModBufF0] : g == 2 ? &buses_[kXModBuf1] : &buses_[kXModBufF1];
            // For slots 0 and 2 this is the same bus as value 3; slots 1 and 3 have no such route.
            case 4: return g == 0 ? &buses_[kXModBuf0] : g == 2 ? &buses_[kXModBuf1] : nullptr;
            default: return nullptr;
        }
    };
    auto addGeneratorGroup = [&](const char* name, int row, int g) {
        // Values without a bus are skipped, so slots 0 and 2 get five routes and slots 1 and 3 get
        // four, each tied to one value of the slot's route parameter.
        for (int v = 0; v <= 4; ++v)
            if (InBuffer2_c* busA = generatorBus(g, v)) addAudioRoute(name, row, busA, nullptr, &glo_, routeParameter[g], v);
    };
    for (int kind = 0; kind < 3; ++kind)
        for (int g = 0; g < 4; ++g) addGeneratorGroup(generatorNames[kind][g], generatorRows[kind][g], g);
    // The audio input stands in generator slot 0: it follows that slot's route parameter and
    // reaches the same buses, PanBuf0 and XModBuf0 among them.
    addGeneratorGroup("Audio In", audioIn, 0);

    const char* const panNames[4] = {"Osc Pan 0", "Osc Pan 1", "Osc Pan 2", "Osc Pan 3"};
    // A pan stage feeds both filter slots at once. With no parameter part and index -1, the route
    // does not depend on a route parameter; the saturators, the last effect slot and the level and
    // pan stage are routed the same way.
    for (int k = 0; k < 4; ++k)
        addAudioRoute(panNames[k], sound[kPanRow + k], &buses_[kFilBuf0], &buses_[kFilBuf1], nullptr, -1, 0);
    addAudioRoute("Saturator 0", sound[kSaturatorRow], &buses_[kFilBuf0], nullptr, nullptr, -1, 0);
    addAudioRoute("Saturator 1", sound[kSaturatorRow + 1], &buses_[kFilBuf1], nullptr, nullptr, -1, 0);

    const int filterRows[4][2] = {{sound[kMoogRow], sound[kMoogRow + 1]},
                                  {sound[kSvRow], sound[kSvRow + 1]},
                                  {distortion[0], distortion[1]},
                                  {comb[0], comb[1]}};
    const char* const filterNames[4][2] = {
        {"Fil C 0", "Fil C 1"}, {"Fil D3 0", "Fil D3 1"}, {"Fil XM 0", "Fil XM 1"}, {"Fil CM 0", "Fil CM 1"}};
    // Output of a filter slot for route value v: 0 feeds filter slot 2 (slot 1 only).
    auto filterBusOf = [this](int slot, int v) -> InBuffer2_c* {
        // Value 0 puts the two filters in series. The code counts slots from 0, so the first
        // filter is slot 0 here, and slot 1 gets no route for this value.
        if (v == 0) return slot == 0 ? &buses_[kFilBuf1] : nullptr;
        // Values 1 to 4 pick effect slots 0 to 3: value 3 gives EffBuf2.
        if (v >= 1 && v <= 4) return &buses_[kEffBuf0 + v - 1];
        return v == 5 ? &buses_[kEffBufS] : nullptr;
    };
    for (int kind = 0; kind < 4; ++kind)
        for (int slot = 0; slot < 2; ++slot)
            for (int v = 0; v <= 5; ++v)
                if (InBuffer2_c* busA = filterBusOf(slot, v))
                    addAudioRoute(filterNames[kind][slot], filterRows[kind][slot], busA, nullptr, &glo_,
                                  slot == 0 ? VesprainGlo_c::kVar0Route : VesprainGlo_c::kVar1Route, v);

    // The patch bay keeps the names' pointers: they are literals.
    const int fxRoute[3] = {VesprainGlo_c::kFx0Route, VesprainGlo_c::kFx1Route, VesprainGlo_c::kFx2Route};
    // Effect slots 0 to 2 either feed the next slot (value 0; slot 1 writes EffBuf2) or go
    // straight to the level and pan stage (value 1). Chaining works within one chunk because
    // renderLayerEffects runs the slots in ascending order.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < VesprainInst_c::kKinds; ++i) {
            const char* name = kEffectRouteNames[i][k];
            const int row = effectRows[kEffectRowKinds[i]][k];
            addAudioRoute(name, row, &buses_[kEffBuf0 + k + 1], nullptr, &glo_, fxRoute[k], 0);
            addAudioRoute(name, row, &buses_[kPreOutBuf], nullptr, &glo_, fxRoute[k], 1);
        }
    // The last slot has no slot after it, so its output always goes to the level and pan stage.
    for (int i = 0; i < VesprainInst_c::kKinds; ++i)
        addAudioRoute(kEffectRouteNames[i][3], effectRows[kEffectRowKinds[i]][3], &buses_[kPreOutBuf], nullptr, nullptr,
                      -1, 0);
    addAudioRoute("VolPan   ", levelPanRow, &buses_[kOutBuf], nullptr, nullptr, -1, 0);

    // 6. Module rows, second group: the modulators without routes.
    int lfoRows[4], innerLfoRows[4], simpleLfoRows[2];
    // The LFO orders of this step form one series from 0 to 45 without gaps or repeats, shared by
    // voices and effects: 0 to 3 and 16 to 19 are the voices' LFOs and their inner ones, 26 and 27
    // the simple ones, and kEffectLfos fills the rest.
    std::fill(std::begin(lfoRows), std::end(lfoRows), -1);
    std::fill(std::begin(innerLfoRows), std::end(innerLfoRows), -1);
    std::fill(std::begin(simpleLfoRows), std::end(simpleLfoRows), -1);
    for (int v = 0; v < kVoices; ++v) {
        for (int i = 0; i < 4; ++i)
            registerPart(lfoRows[i], v, voices_[v].part(VesprainTone_c::kLfo0 + i), i, kVoices, kKindLayer);
        for (int i = 0; i < 4; ++i)
            registerPart(innerLfoRows[i], v, &static_cast<AdvLFO_c*>(voices_[v].part(VesprainTone_c::kLfo0 + i))->innerLfo(),
                         16 + i, kVoices, kKindLayer);
        for (int i = 0; i < 2; ++i)
            registerPart(simpleLfoRows[i], v, voices_[v].part(VesprainTone_c::kSimpleLfo0 + i), 26 + i, kVoices,
                         kKindLayer);
    }
    // The effects' sweep LFOs, in the order the instances hold them.
    struct EffectLfoRows {
        int kind;
        int instance;
        // LFOs in this instance, numbered on from firstOrder: chorus 1 has four from 8, so they
        // take 8 to 11. Phaser and filter have one each, and their lfo() takes no index.
        int count;
        int firstOrder;
    };
    constexpr EffectLfoRows kEffectLfos[] = {
        {VesprainInst_c::kChorus, 0, 4, 4},   {VesprainInst_c::kChorus, 1, 4, 8},   {VesprainInst_c::kPhaser, 0, 1, 12},
        {VesprainInst_c::kPhaser, 1, 1, 13},  {VesprainInst_c::kFilter, 0, 1, 14},  {VesprainInst_c::kFilter, 1, 1, 15},
        {VesprainInst_c::kChorus2, 0, 3, 20}, {VesprainInst_c::kChorus2, 1, 3, 23}, {VesprainInst_c::kChorus, 2, 4, 28},
        {VesprainInst_c::kChorus, 3, 4, 32},  {VesprainInst_c::kPhaser, 2, 1, 36},  {VesprainInst_c::kPhaser, 3, 1, 37},
        {VesprainInst_c::kFilter, 2, 1, 38},  {VesprainInst_c::kFilter, 3, 1, 39},  {VesprainInst_c::kChorus2, 2, 3, 40},
        {VesprainInst_c::kChorus2, 3, 3, 43},
    };
    for (const EffectLfoRows& e : kEffectLfos)
        for (int i = 0; i < e.count; ++i) {
            // Starts afresh for each LFO, so each gets a row of its own, which the same LFO of
            // every layer then shares.
            int row = -1;
            for (int l = 0; l < kLayers; ++l) {
                VesprainInst_c& layer = layers_[l];
                // Any kind not named here falls through to the filter's LFO, so a new kind in
                // kEffectLfos needs its own branch.
                LFOSimp_c* lfo = e.kind == VesprainInst_c::kChorus    ? &layer.chorus(e.instance).lfo(i)
                                 : e.kind == VesprainInst_c::kChorus2 ? &layer.chorus2(e.instance).lfo(i)
                                 : e.kind == VesprainInst_c::kPhaser  ? &layer.phaser(e.instance).lfo()
                                                                      : &layer.filter(e.instance).lfo();
                registerPart(row, l, lfo, e.firstOrder + i, kLayers, kKindLayer);
            }
        }

    // 7. Layers.
    for (int l = 0; l < kLayers; ++l) {
        // All layers get the same buses, which works because they render one after another and the
        // layer buses are refilled for each layer's chunk.
        layers_[l].setBuses(&buses_[kEffBufS], &buses_[kEffBuf0], &buses_[kEffBuf2], &buses_[kPreOutBuf],
                            &buses_[kOutBuf]);
        layers_[l].attach(this, l, &glo_);
        selectLayer(l);
        selectLayerPreset(l, l);
    }
    // The loop leaves the last layer selected; the instrument opens on the first.
    selectLayer(0);
}
