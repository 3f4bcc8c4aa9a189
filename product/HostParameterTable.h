// The product's host parameter table: what each of the 1,031 entries of the
// framework's host parameter map binds (one row per map index), the editor
// dependencies between entries and the map indexes the framework is told
// about. The host automates these entries in five blocks of 1,280 host
// indexes; editor tags, controller assignments and MIDI feedback use the
// same map indexes, so no row may move.
//
// A row names the class of its owner and the owner's place in the plug-in
// object (a child of the template voice, an effect instance of the template
// layer, a wave-ROM object, ...), never a pointer: the plug-in resolves the
// rows against its own parts when it opens (Vesprain_c::hostParameterOwner).
// A row whose owner the plug-in does not hold gives an entry without owner
// (writes ignored, reads 0) that keeps its name and codes.
//
// Constant data; read from any thread.
#pragma once

#include <cstdint>

// The class of the template instance that owns an entry's parameter.
enum class HostOwner : std::uint8_t {
    kNone,
    // Voice parts; a row's slot is the child index in the template voice.
    kAdvLfo,
    kFilterSaturator,
    kFilterMoog,
    kFilterSv3,
    kRampGlide,
    kEnvAdsfr,
    kEnv5s,
    kOscAnalog3,
    kOscDigital3,
    kOscNoiseWpb,
    kOscIn,
    kPan,
    kFilterXm,
    kFilterCm,
    // Layer parts of the template layer: the twelve effect kinds in the order
    // of the layer-global effect kind lists (a row's slot is the instance,
    // which is the effect slot that runs it), then the level and pan stage,
    // the arpeggiator and the chord memory (slot 0).
    kDelay2,
    kChorus1,
    kChorus2,
    kPhaser1,
    kFlanger1,
    kGloFil,
    kReverb2,
    kDelayStereo,
    kGator,
    kWahWah,
    kCompressor,
    kCrushX,
    kGloVolPan,
    kStepSeq,
    kChordMem,
    // The layer-global part (VesprainGlo_c).
    kLayerGlobal,
    // A wave-ROM object (WaveROM3C_c); a row's slot is the object, 0..3.
    kWaveRom,
    // The framework's global parts.
    kSynGloIns,
    kSynGlo,
    kSysGlo,
    kEcs2,
    kTuning,
    kCount,
};

enum class HostOwnerKind : std::uint8_t { kNone, kVoicePart, kLayerPart, kLayerGlobal, kWaveRom, kFramework };

struct HostOwnerClass {
    HostOwnerKind kind;
    const char* className;
    std::int32_t typeId;  // what the owner's getTypeId answers; 0 for none
};

const HostOwnerClass& hostOwnerClass(HostOwner owner);

// Effect kinds of the template layer: kind t (the value of a layer-global
// effect kind list) is HostOwner kDelay2 + t; instance k of kind t is child
// 4 t + k of the layer, and the level and pan stage is child 48.
constexpr int kEffectKinds = 12;
constexpr int kEffectInstances = 4;
constexpr int kLevelPanChild = kEffectKinds * kEffectInstances;
// The layer child of an effect kind's instance or of the level and pan stage;
// -1 for every other owner.
int hostLayerChild(HostOwner owner, int slot);

// Row flags.
constexpr std::uint8_t kHostEcho = 1;         // display-echo flag (read only by named display ranges)
constexpr std::uint8_t kHostNotSettable = 2;  // never written through the map

struct HostParameterRow {
    const char* name;  // stored for every entry; the host sees it below the named count
    HostOwner owner;
    std::int8_t slot;           // see HostOwner; 0 where the class has one instance
    std::int16_t parameter;     // index in the owner's parameter set; -1 without owner
    const char* parameterName;  // the owner's own name of that parameter; null without owner
    std::int8_t layerCode;      // -1 follows the layer; 0..3 a fixed layer (or the single row)
    std::uint8_t selector;      // 0 none; 1 the modulation-matrix page
    std::uint8_t flags;         // kHostEcho, kHostNotSettable
};

constexpr int kHostParameterRowCount = 1031;
constexpr int kHostNamedEntries = 716;
extern const HostParameterRow kHostParameterRows[kHostParameterRowCount];

// Map indexes the framework is told about.
namespace host_index {
constexpr int kProgramFileEvent = 715;  // announced after every FXP save or load; host writes ignored
constexpr int kVoiceCount = 952;        // + layer: the layer's count of sounding voices
constexpr int kVoiceCountStep = 1;
constexpr int kStepData = 754;    // the arpeggiator's step grid, redrawn as the step moves
constexpr int kMatrixPage = 732;  // selector 1: "MatrixSel" of the current layer
constexpr int kMatrixPageSelector = 1;
constexpr int kMatrixPageStride = 8;  // parameters per matrix page
// The controller-assignment switch and its command list: never learned.
constexpr int kLearnExclusions[2] = {748, 747};
}  // namespace host_index

// Editor dependencies: whenever `entry` is written or redrawn, the editor
// redraws `dependant` after it. In the order they are registered.
struct HostParameterLink {
    std::int16_t entry;
    std::int16_t dependant;
};
constexpr int kHostParameterLinkCount = 20;
extern const HostParameterLink kHostParameterLinks[kHostParameterLinkCount];
