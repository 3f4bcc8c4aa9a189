// Binary interface of a VST 2.4 plug-in: the effect record, the opcodes of
// the dispatcher and of the host callback, and the records that travel
// through them. Written from our own notes on the ABI; layouts are fixed by
// the static assertions at the end of this file for 32- and 64-bit builds.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// The calling convention is spelled out so that a build with another default, such as /Gz, still
// matches the host's calls through these pointers. 64-bit Windows has a single C convention, so
// the macro is empty there.
#define VSTCALL __cdecl
#else
#define VSTCALL
#endif

namespace vst {

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

struct AEffect;

using HostCallback = VstIntPtr(VSTCALL*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                         float opt);
using DispatcherProc = VstIntPtr(VSTCALL*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                           float opt);
using ProcessProc = void(VSTCALL*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using ProcessDoubleProc = void(VSTCALL*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using SetParameterProc = void(VSTCALL*)(AEffect* effect, VstInt32 index, float value);
using GetParameterProc = float(VSTCALL*)(AEffect* effect, VstInt32 index);

// Four-character code, first character in the most significant byte.
constexpr VstInt32 fourCC(const char (&s)[5]) {
    // Each character passes through unsigned char first, so one above 0x7F cannot sign-extend into
    // the bytes above it, and the shifts run unsigned to stay clear of signed overflow. "VstP"
    // gives 0x56, 0x73, 0x74, 0x50, hence 0x56737450.
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])));
}

constexpr VstInt32 kEffectMagic = fourCC("VstP");
constexpr VstInt32 kIdentifyAnswer = fourCC("NvEf");

// Bits to be combined in AEffect::flags. A synth with an editor and replacing output has 1 + 16 +
// 256 = 273.
enum EffectFlags : VstInt32 {
    effFlagsHasEditor = 1,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// The record the plug-in hands to the host, which reads it by offset: reordering, resizing or
// inserting a field breaks the interface. Pointer alignment makes the offsets differ by word size:
// dispatcher follows four bytes of padding at 8 in 64-bit builds and sits at 4 in 32-bit ones.
struct AEffect {
    VstInt32 magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating (deprecated, must stay valid)
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    // Left to the plug-in, which can keep its own object here and find it again in the plain
    // functions above, since they receive only the AEffect pointer.
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    // Overwrites the output buffers, where process adds to what they already hold.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// Dispatcher opcodes (host to plug-in).
enum EffectOpcode : VstInt32 {
    // The numbers are the interface itself, gaps included, so an added opcode takes its ABI number
    // and not the next free one.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    // ptr is a void** that receives the address of the plug-in's data, and the answer is its size
    // in bytes. index is 0 for the bank and 1 for the current program; effSetChunk uses index the
    // same way, with the size in value.
    effGetChunk = 23,
    effSetChunk = 24,
    // ptr is a VstEvents list for the block processed next; the deltaFrames of its events count
    // from the start of that block.
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Host callback opcodes (plug-in to host).
enum HostOpcode : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,  // answer 0 means connected
    audioMasterWantMidi = 6,
    // value is a mask of the TimeInfoFlags wanted. The answer is a VstTimeInfo pointer cast to
    // VstIntPtr and may be null, so test it before reading.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,  // the plug-in asks for effIdle calls
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// String limits (characters including the terminator that hosts reserve).
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;
// Sizes VstPinProperties::label, so another value would move flags away from offset 64.
constexpr int kVstMaxLabelLen = 64;
constexpr int kVstMaxShortLabelLen = 8;

enum PlugCategory : VstInt32 { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };

enum EventType : VstInt32 { kVstMidiType = 1, kVstSysExType = 6 };

// Common head of the event records: read type first, then cast to VstMidiEvent or
// VstMidiSysexEvent, whose first four fields are the same.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

// Variable-length record, so sizeof does not give the size of a list. Five events in a 64-bit
// build need 16 + 5 * 8 = 56 bytes, while sizeof(VstEvents) is 32.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];  // really numEvents entries
};

struct VstMidiEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Longer than VstEvent in 64-bit builds, 48 bytes against 32: a copy of sizeof(VstEvent) bytes
// would lose sysexDump, which starts at offset 32. The message itself lies outside the record,
// dumpBytes long, so copying the record copies only the pointer.
struct VstMidiSysexEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

// The Valid bits tell which fields of VstTimeInfo the host filled in; a field whose bit is clear
// must not be used. samplePos and sampleRate have no such bit.
enum TimeInfoFlags : VstInt32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
};

// Eight doubles and then six 32-bit integers, 64 + 24 = 88 bytes, leave no padding, so one set of
// assertions serves both word sizes.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// Edges, not a size: width is right - left and height is bottom - top. The order starts with top,
// unlike the Windows RECT.
struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

enum PinFlags : VstInt32 { kVstPinIsActive = 1, kVstPinIsStereo = 2, kVstPinUseSpeaker = 4 };

struct VstPinProperties {
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

struct MidiProgramName {
    VstInt32 thisProgramIndex;
    char name[64];
    // Explicitly signed, because plain char is unsigned on some platforms and a negative value
    // would then read as a large positive one.
    signed char midiProgram;
    signed char midiBankMsb;
    signed char midiBankLsb;
    char reserved;
    VstInt32 parentCategoryIndex;
    VstInt32 flags;
};

// Records of the fxProgram file form (fields are big-endian on disk).
constexpr VstInt32 cMagic = fourCC("CcnK");
// fMagic and bankMagic mark a program and a bank stored as parameter values; the two chunk magics
// mark the same pair stored as an opaque block. Compare them after converting the big-endian file
// word to native order.
constexpr VstInt32 fMagic = fourCC("FxCk");
constexpr VstInt32 chunkPresetMagic = fourCC("FPCh");
constexpr VstInt32 bankMagic = fourCC("FxBk");
constexpr VstInt32 chunkBankMagic = fourCC("FBCh");

// Compile-time proof of the binary layout on both word sizes.
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(sizeof(MidiProgramName) == 80);
static_assert(kEffectMagic == 0x56737450);
#if INTPTR_MAX == INT64_MAX
// 136 bytes up to future plus its 56 make 192. The 32-bit layout below reaches 88 + 56 = 144 with
// the same fields.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(VstEvents) == 32);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstMidiSysexEvent) == 48);
#else
static_assert(sizeof(AEffect) == 144);
static_assert(offsetof(AEffect, dispatcher) == 4);
static_assert(offsetof(AEffect, numPrograms) == 20);
static_assert(offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, uniqueID) == 72);
static_assert(offsetof(AEffect, processReplacing) == 80);
static_assert(offsetof(AEffect, future) == 88);
// Here reserved needs no padding before it: 4 + 4 + 2 * 4 = 16.
static_assert(sizeof(VstEvents) == 16);
static_assert(offsetof(VstEvents, events) == 8);
static_assert(sizeof(VstMidiSysexEvent) == 32);
#endif

}  // namespace vst
