// The layer-global part: the settings that concern a whole layer rather than
// one module, one row per layer program slot. The layer program's name and
// main volume, the 24 slots of the modulation matrix, kind, switch, route and
// level of the four generator slots, kind, switch, route, pan and envelope
// depth of the two filter slots and their balance, the eight envelope kinds,
// kind and switch of the four effect slots and the routes between them, voice
// count and legato, velocity amounts, oscillator sync, unison spread, analog
// drift, the layer-wide LFO switches and the editor's page selectors.
//
// It holds no audio state and handles no notes: the voice, the layer, the
// patch bay, the host parameter table and the product's change rules read and
// write its rows by the indexes below. Those indexes, the ranges and every
// list entry text are part of the stored layer program ("SYG2" part chunk,
// parameters in index order, list values by entry text), so none of them may
// change. Former settings keep their old indexes so that older programs load;
// parameterChanged moves them into their current places.
//
// Threads: defined on the user-interface side when the registry row is bound.
// Values are read and written like every part's (Part_c): writers hold the
// layer's parameter lock or run while loading has stopped the audio thread;
// parameterChanged runs on the writing thread under that lock.
#pragma once

#include <cstdint>

#include "framework/parts/CodedEnuData.h"
#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"

class VesprainGlo_c : public Part_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kPrgName = 1,    // text stored with the layer program
        kMainVol = 2,    // level, 0.2 dB steps: -151 silent, -150..30 = -30.0..+6.0 dB
        kScalCentr = 3,  // MIDI key 24..108; stored only

        // Modulation matrix, slot s = 0..23 at base + s. The voice applies
        // slots 0..15; 16..23 are stored only.
        kModSource0 = 4,   // list -1..25, -1 none
        kModAmount0 = 28,  // -10000..10000 = -1.0000..1.0000
        kModDest0 = 52,    // list -1..46, -1 none

        kDmVol = 76,  // stored only
        kDmVel = 77,  // the change rules set it after a program load
        kDmWh = 78,   // read at note start
        kUnused79 = 79,
        kUnused80 = 80,
        kLfoPerm0 = 81,  // + LFO 0..3: mono mode of the LFO

        // Generator slots; slot g's four parameters start at kGen0Type + g * kGenStride.
        kGen0Type = 85,  // list 0..3, with audio input
        kGen0On = 86,
        kGen0Route = 87,  // 0..4
        kGen0Vol = 88,    // level, 0.2 dB steps: -211 silent, -210..0 = -42.0..0.0 dB
        kGen1Type = 89,   // list 0..2
        kGen1On = 90,
        kGen1Route = 91,  // 0..3
        kGen1Vol = 92,
        kGen2Type = 93,
        kGen2On = 94,
        kGen2Route = 95,  // 0..4
        kGen2Vol = 96,
        kGen3Type = 97,
        kGen3On = 98,
        kGen3Route = 99,  // 0..3
        kGen3Vol = 100,

        // Filter slots.
        kVar0Type = 101,
        kVar0On = 102,
        kVar0Route = 103,  // 0..5
        kVar1Type = 104,
        kVar1On = 105,
        kVar1Route = 106,       // 1..5
        kFormerVar01Bal = 107,  // former balance, opposite sign; converted into kVar01Bal
        kEnvDepth0 = 108,       // 0..100 = 0..1.00
        kEnvInv0 = 109,
        kEnvDepth1 = 110,
        kEnvInv1 = 111,

        // Editor page selectors.
        kGenSel = 112,
        kEnvSel = 113,
        kModSel = 114,

        kEnv0Type = 115,  // + envelope 0..7

        kEff0Type = 123,
        kEff0On = 124,
        kEff1Type = 125,
        kEff1On = 126,
        kExactness = 127,  // 90..100 = 0.90..1.00

        // Response and slope of the " Cream" filter kind per filter slot.
        kSv0Type = 128,
        kSv0Mode = 129,
        kSv1Type = 130,
        kSv1Mode = 131,

        kVoices = 132,  // list 1..13: 1 mono, 13 all
        kEnvLegato = 133,
        kVar0Pan = 134,  // -100..100 = -1.00..1.00
        kVar1Pan = 135,
        kVelToVol = 136,  // 0..100 = 0..1.00
        kVelToF1Cut = 137,
        kVelToF2Cut = 138,
        kFormerSpread = 139,  // former common unison spread; converted into kSpread0 + g
        kSync1From0 = 140,
        kSync3From2 = 141,
        kVar01Bal = 142,  // -100..100 = -1.00..1.00

        // Stored only.
        kCutoffF0 = 143,
        kResonanceF0 = 144,
        kKeytrackF0 = 145,
        kCutoffF1 = 146,
        kResonanceF1 = 147,
        kKeytrackF1 = 148,

        kLfoPermRetrigger0 = 149,  // + LFO 0..3: retrigger in mono mode

        kFormerFx0Route = 153,  // former numeric route of effect slot 0; converted into kFx0Route
        kFx0Route = 154,        // list: next effect slot or the pre-output bus
        kFx1Route = 155,
        kFx2Route = 156,
        kLayersUsed = 157,  // unmuted layers, kept in layer 0's row
        kAnaSpe = 158,      // 1..10000 = 0.0001..1.0000 Hz; stored only
        kAnaDri = 159,      // 0..10000 = 0.000..10.000 cent
        kFxSel = 160,
        kEff2Type = 161,
        kEff2On = 162,
        kEff3Type = 163,
        kEff3On = 164,
        kSpread0 = 165,    // + generator slot 0..3: 0..5000 = 0..50.00 cent
        kMatrixSel = 169,  // page of the host's eight matrix entries

        kParameterCount = 170,
    };

    static constexpr int kModSlots = 24;
    static constexpr int kGenSlots = 4;
    static constexpr int kGenStride = kGen1Type - kGen0Type;
    static constexpr int kLfos = 4;
    static constexpr int kEnvelopes = 8;
    static constexpr int kEffectKinds = 12;

    // Values of the former settings that mean "nothing to convert".
    static constexpr int kFormerVar01BalNone = 0;
    static constexpr int kFormerFx0RouteNone = 2;
    static constexpr int kFormerSpreadNone = 5001;

    // List values.
    static constexpr int kModNone = -1;  // source or destination of an empty matrix slot
    static constexpr int kVoicesMono = 1;
    static constexpr int kVoicesAll = 13;

    VesprainGlo_c() = default;
    // Frees the destination texts, then the set (Part_c).
    ~VesprainGlo_c() override;
    VesprainGlo_c(const VesprainGlo_c&) = delete;
    VesprainGlo_c& operator=(const VesprainGlo_c&) = delete;

    // Creates the set (owned, `rows` rows of kParameterCount) when *setSlot is
    // empty, or takes back the set this part already owns; defines row 0 and
    // copies it into every row unless the set is defined already. Leaves the
    // slot empty when the set cannot be created. The matrix destination
    // definitions point into this part: the set must not outlive it.
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return typeIdOf("SYG2"); }
    // Moves the former settings of the row that hold a value into their
    // current places and resets them to their "nothing to convert" values:
    // for index -1 all of them, otherwise only the one at index. Writes the
    // indexes that received a value to moved (room for kMostMovedSettings)
    // and answers how many; 0 for a row that does not exist. The layer's
    // change rules call it before they read the row, so that a program
    // stored with former settings reaches the voices converted.
    static constexpr int kMostMovedSettings = kGenSlots + 2;
    int moveFormerSettings(int row, int index, int* moved);
    // Moves the former settings (as above), then runs Part_c's handling; a
    // single former setting written also reports its new places as changed.
    void parameterChanged(int row, int index) override;

    // The packed matrix destination texts (main and alternative column);
    // empty until the parameters are defined.
    const CodedEnuData_c& destinationTexts() const { return destinations_; }

private:
    CodedEnuData_c destinations_;
};
