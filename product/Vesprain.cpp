#include "product/Vesprain.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SysGlo.h"
#include "framework/tools/Disk.h"
#include "platform/os/Random.h"
#include "platform/os/ThreadWord.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "platform/os/ThreadRole.h"
#include "product/VesprainEditor.h"

namespace {

// Two folder paths name the same folder: separators of either kind, a
// trailing separator ignored; letters compared without case on Windows.
bool isSameFolder(std::string a, std::string b) {
    for (std::string* path : {&a, &b}) {
        Disk_c::normalizeSeparators(*path);
        while (path->size() > 1 && path->back() == '/') path->pop_back();
    }
#ifdef _WIN32
    return Disk_c::equalNoCase(a, b);
#else
    return a == b;
#endif
}

}  // namespace

SynthDimensions Vesprain_c::productDimensions() {
    SynthDimensions d;
    d.layerProgramSlots = 4;
    d.fxProgramSlots = 0;
    d.hostPrograms = 128;
    d.mapSize = 1031;
    d.namedEntries = 716;
    d.stride = 1280;
    d.layers = kLayers;
    d.voices = kVoices;
    d.fxParts = 0;
    d.stereoOutputs = 4;
    d.monoOutputs = 0;
    d.productName = "Zarvel3";
    d.acceptedIds = "Rk2T,57Wq,Xn4b";
    d.versionText = "3.1.1";
    d.fileStem = "Zarvel3";
    d.hostAutomation = true;
    return d;
}

Vesprain_c::Vesprain_c(vst::HostCallback audioMaster) : Synth(audioMaster, productDimensions()) {
    constructing_.fetch_add(1);
    for (int c = 0; c < Generator_c::kUnisonCopies; ++c) syncBitArrays_[c] = syncWords_[c];
    for (int i = 0; i < kControlArrays; ++i) controlArrays_[i] = controlValues_[i];
    for (auto& layer : layers_) layer.setMemoryPool(&effectMemory_);
    int drift = 0;
    for (VesprainTone_c& v : voices_)
        for (int k = 0; k < 4; ++k) {
            drifts_[drift++] = &static_cast<OscAnalog3_c*>(v.part(VesprainTone_c::kAnalog0 + k))->drift();
            drifts_[drift++] = &static_cast<OscDigital3_c*>(v.part(VesprainTone_c::kDigital0 + k))->drift();
        }
    voiceRandom_.setSeed(os::startSeed(static_cast<std::uint32_t>(osLib_.milliseconds())) * 2654435761u);
    setUniqueID(kUniqueId);
    // The host reads the channel counts before it opens the plug-in: they
    // are the ones open settles on from the start, so they never change
    // under a host that sized its arrays for them.
    configureOutputs(kStereoOutputs, 0, kInputs);
    // The editor follows the system setting "Font Color".
    setFollowsColorScheme(true);
    // The editor object exists from the start, as hosts expect; the program
    // lists (and with them bank mode) exist only beside it.
    if (auto* editor = new (std::nothrow) VesprainEditor_c(this)) {
        setEditor(editor);
        setUpFileLists();
    }
    constructing_.store(0);
}

Vesprain_c::~Vesprain_c() = default;

void Vesprain_c::open() {
    if (opened_.load()) return;
    const SetUpScope setUp(*this);
    const AudioPause pause(*this);
    Synth::open();
    constructing_.fetch_add(1);
    // Object 0 builds the process-wide wave tables; the others map to them.
    for (int k = 0; k < kWaveRoms; ++k) waveRoms_[k].prepare(k == 0);
    buildHostParameterTable();
    configureOutputs(kStereoOutputs, 0, kInputs);
    if (layerTable_ && voiceTable_) buildPatchBay();
    stopAllNotes();
    resetLayers(0, kLayers);
    opened_.store(isAllocated());
    if (opened_.load()) {
        for (int k = 0; k < kLayers; ++k) initLayer(k);
        suspend();
    }
    constructing_.store(0);
}

void Vesprain_c::onTimingChanged() {
    updateLayerLfoRates();
    const float rate = getSampleRate();
    // At a rate the instrument does not run at, the effects keep the rate
    // they had, and with it the memory laid out for it.
    if (!isRateValid() || rate == effectMemoryRate_ || os::isAudioThread()) return;
    // The rate change runs with the audio side standing still; the parts
    // have let go of their blocks already.
    effectMemoryRate_ = rate;
    for (auto& layer : layers_) layer.giveBackMemory();
    for (int kind = 0; kind < VesprainInst_c::kKinds; ++kind) {
        const VariatorBase_c* part = layers_[0].instance(kind, 0);
        effectMemory_.setLayout(kind, part ? part->memoryNeed(rate) : 0, part ? part->memoryFill() : 0.0f);
    }
    for (auto& voice : voices_) voice.giveBackCombRings();
    const auto* comb = static_cast<const VariatorBase_c*>(voices_[0].part(VesprainTone_c::kComb0));
    combRings_.setLayout(comb ? comb->memoryNeed(rate) : 0);
    serviceEffectMemory();
    for (auto& layer : layers_) layer.takeMissingMemory();
}

void Vesprain_c::processIdleCommands() {
    Synth::processIdleCommands();
    serviceEffectMemory();
    // Wave slots the audio side changed before they had tables of their own
    // are mixed while read until now; tables no slot reads any more go.
    for (auto& rom : waveRoms_) {
        rom.makeOwnTables();
        rom.freeUnreadOwnTables([this] { return audioEntries() == 0; });
    }
}

// Target of a kind: the blocks the slots hold, plus the most slots that any
// one program the instrument may run next (every prepared bank program, a
// state being offered to the audio side) switches on with that kind where
// no block of it is held: a slot that keeps its kind keeps its block, one
// that changes gives its block back dirty, and the next switch must find
// clean ones ready. And one spare block of each kind that a slot switched
// off without lines has, for the first of them switched on (by automation
// on the audio thread as well).
void Vesprain_c::serviceEffectMemory() {
    const std::lock_guard<std::mutex> applying(linesLock_);
    SlotKinds current;
    int spares[VesprainInst_c::kKinds] = {};
    for (int l = 0; l < kLayers; ++l)
        for (int s = 0; s < VesprainInst_c::kSlots; ++s) {
            const int kind = layers_[l].activeKind(s);
            // A slot that is on wants its lines even while it lacks them.
            const bool wanted = layers_[l].holdsLines(s) || layers_[l].isSlotOn(s);
            current[static_cast<std::size_t>(l * VesprainInst_c::kSlots + s)] =
                static_cast<std::int8_t>(wanted ? kind : -1);
            if (!wanted && kind >= 0 && kind < VesprainInst_c::kKinds) spares[kind] = 1;
        }
    int counts[VesprainInst_c::kKinds] = {};
    {
        const std::lock_guard<std::mutex> guard(walkLock_);
        const int candidates = walkedSlots_ ? kWalkedKeys : 0;
        effectLinesNeeded(current, walkedSlots_.get(), candidates, counts);
    }
    for (int kind = 0; kind < VesprainInst_c::kKinds; ++kind)
        effectMemory_.setTarget(kind, counts[kind] + spares[kind]);
    effectMemory_.service();
    serviceCombRings();
}

static_assert(VoiceRingPool_c::kVoices == Vesprain_c::kVoices && VoiceRingPool_c::kSlots == VesprainTone_c::kFilterSlots);

void Vesprain_c::serviceCombRings() {
    constexpr int kComb = 3;  // the comb in the filter-type list
    // One user-interface thread at a time reads the rows and services: a
    // reading taken before a change never undoes one taken after it.
    const std::lock_guard<std::mutex> guard(walkLock_);
    std::uint8_t slots = 0;
    for (int l = 0; l < kLayers; ++l)
        for (int s = 0; s < VoiceRingPool_c::kSlots; ++s)
            if (glo_.getInt(l, s == 0 ? VesprainGlo_c::kVar0Type : VesprainGlo_c::kVar1Type) == kComb)
                slots |= static_cast<std::uint8_t>(1u << s);
    for (const std::uint8_t walked : walkedCombSlots_) slots |= walked;
    for (int s = 0; s < VoiceRingPool_c::kSlots; ++s) combRings_.setWanted(s, (slots >> s) & 1u);
    combRings_.service();
}

void effectLinesNeeded(const Vesprain_c::SlotKinds& current, const Vesprain_c::SlotKinds* next, int nextCount,
                       int (&counts)[VesprainInst_c::kKinds]) {
    for (int& c : counts) c = 0;
    for (const std::int8_t kind : current)
        if (kind >= 0 && kind < VesprainInst_c::kKinds) ++counts[kind];
    int most[VesprainInst_c::kKinds] = {};
    for (int n = 0; n < nextCount; ++n) {
        int moved[VesprainInst_c::kKinds] = {};
        for (std::size_t i = 0; i < current.size(); ++i) {
            const int kind = next[n][i];
            if (kind >= 0 && kind < VesprainInst_c::kKinds && kind != current[i]) ++moved[kind];
        }
        for (int kind = 0; kind < VesprainInst_c::kKinds; ++kind) most[kind] = std::max(most[kind], moved[kind]);
    }
    for (int kind = 0; kind < VesprainInst_c::kKinds; ++kind) counts[kind] += most[kind];
}

void Vesprain_c::onWalkedProgram(int) {
    walkLock_.lock();
    walking_.fill(-1);
    walkingCombSlots_ = 0;
}

void Vesprain_c::onWalkedPart(int, const ParaSet_c* set, int row, const void* block, int size,
                              const std::vector<int>& lists) {
    if (!set || set != glo_.parameterSet() || !block || row < 0 || row >= kLayers) return;
    if (!walkScratch_) {
        walkScratch_.reset(new (std::nothrow) VesprainGlo_c);
        if (!walkScratch_) return;
        walkScratch_->defineParameters(&walkScratchSet_, 1);
    }
    ParaSet_c* scratch = walkScratch_->parameterSet();
    if (!scratch || !scratch->isValid()) return;
    // The block was checked by the walk; its lists decoded against the same definition.
    scratch->readCheckedChunk(block, size, 0, lists);
    const Parameter_c* p = scratch->row(0);
    constexpr int kTypes[VesprainInst_c::kSlots] = {VesprainGlo_c::kEff0Type, VesprainGlo_c::kEff1Type,
                                                    VesprainGlo_c::kEff2Type, VesprainGlo_c::kEff3Type};
    constexpr int kOn[VesprainInst_c::kSlots] = {VesprainGlo_c::kEff0On, VesprainGlo_c::kEff1On,
                                                 VesprainGlo_c::kEff2On, VesprainGlo_c::kEff3On};
    // A slot the program leaves off needs no lines.
    for (int s = 0; s < VesprainInst_c::kSlots; ++s) {
        const int kind = p[kOn[s]].intValue() != 0 ? p[kTypes[s]].intValue() : -1;
        walking_[static_cast<std::size_t>(row * VesprainInst_c::kSlots + s)] =
            static_cast<std::int8_t>(kind >= 0 && kind < VesprainInst_c::kKinds ? kind : -1);
    }
    constexpr int kComb = 3;  // the comb in the filter-type list
    if (p[VesprainGlo_c::kVar0Type].intValue() == kComb) walkingCombSlots_ |= 1u;
    if (p[VesprainGlo_c::kVar1Type].intValue() == kComb) walkingCombSlots_ |= 2u;
}

void Vesprain_c::onWalkedProgramEnd(int key) {
    if (!walkedSlots_) {
        walkedSlots_.reset(new (std::nothrow) SlotKinds[kWalkedKeys]);
        if (walkedSlots_)
            for (int k = 0; k < kWalkedKeys; ++k) walkedSlots_[k].fill(-1);
    }
    if (walkedSlots_ && key >= -1 && key + 1 < kWalkedKeys) walkedSlots_[key + 1] = walking_;
    if (key >= -1 && key + 1 < kWalkedKeys) walkedCombSlots_[static_cast<std::size_t>(key + 1)] = walkingCombSlots_;
    walkLock_.unlock();
    // The lines the program needs are made before the audio side can take
    // it (a bank program is handed over when its preparation ends, which may
    // be within the block that selects it): its effects never start dry, and
    // an offline bounce repeats whenever the preparation ran. An offered
    // state is applied by the audio side at its next block: its lines are
    // given up at the next idle.
    serviceEffectMemory();
    if (key < 0) {
        const std::lock_guard<std::mutex> guard(walkLock_);
        if (walkedSlots_) walkedSlots_[0].fill(-1);
        walkedCombSlots_[0] = 0;
    }
}

void Vesprain_c::setHostOutputs() { buses_[kOutBuf].setChannelPointers(outputPointers_); }

// The output bus carries this host block (or piece of one) in full: the
// layers write it chunk after chunk at advancing offsets.
void Vesprain_c::renderBlock(float** outputs, int frames) {
    buses_[kOutBuf].beginBlock(frames, samplesRendered());
    Synth::renderBlock(outputs, frames);
}

void Vesprain_c::runMultiFileRule(int index) {
    std::string path;
    synGlo_.getTextString(0, index, path);
    if (index == SynGlo_c::kMultiSave) {
        multiSave_ = true;
        saveProgramFile(0, path.c_str());
        multiSave_ = false;
    } else if (!path.empty() && loadBankProgramFile(path.c_str()) <= 0) {
        // The multi file was refused: the musician hears of it, as of a
        // layer's preset.
        osLib_.errorBox("Load Error", "This preset could not be loaded!");
    }
}

// The reactions that were moved to the user-interface side are still
// reactions: a multi must not replace the layer from there either.
void Vesprain_c::runUserInterfaceReactions(int layer, Part_c* part, int index) {
    if (part == &synGlo_ && (index == SynGlo_c::kMultiSave || index == SynGlo_c::kMultiLoad)) {
        runMultiFileRule(index);
        return;
    }
    const ChangeRuleScope rule;
    Synth::runUserInterfaceReactions(layer, part, index);
}

// A layer's import takes no multi, as the layer's load reaction does not.
void Vesprain_c::runFileImport(int mapIndex, Part_c* part, int row, int localIndex, const char* path) {
    if (part == &synGloIns_) {
        const ChangeRuleScope rule;
        Synth::runFileImport(mapIndex, part, row, localIndex, path);
        return;
    }
    Synth::runFileImport(mapIndex, part, row, localIndex, path);
}

bool Vesprain_c::isMultiLoadAllowed() const { return !ChangeRuleScope::isActive(); }

namespace {
constinit const os::ThreadWord changeRuleWord(os::kChangeRuleWord);
}  // namespace

Vesprain_c::ChangeRuleScope::ChangeRuleScope() { changeRuleWord.set(changeRuleWord.get() + 1); }
Vesprain_c::ChangeRuleScope::~ChangeRuleScope() { changeRuleWord.set(changeRuleWord.get() - 1); }
bool Vesprain_c::ChangeRuleScope::isActive() { return changeRuleWord.get() > 0; }

bool Vesprain_c::isIgnoredChunkTag(std::int32_t tag) const {
    return tag == typeIdOf("GO01") || tag == typeIdOf("TM00") || tag == typeIdOf("VF00");
}

bool Vesprain_c::isMultiChunk(const void* data, int size) const {
    if (!data || size < kLayerChunkLimit) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Chunk words are little-endian.
    const std::uint32_t tag = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                              (static_cast<std::uint32_t>(bytes[2]) << 16) |
                              (static_cast<std::uint32_t>(bytes[3]) << 24);
    return static_cast<std::int32_t>(tag) == synGlo_.getTypeId();
}

int Vesprain_c::setLayerProgramChunk(int layer, const void* data, int size) {
    if (!isMultiChunk(data, size)) return Synth::setLayerProgramChunk(layer, data, size);
    multiIntoLayer_ = true;
    if (!isMultiLoadAllowed()) {
        if (onUserInterfaceSideUnlocked())
            osLib_.errorBox("Load Layer", "You cannot load a Multi Presets into a Layer!");
        else
            postErrorBox("Load Layer", "You cannot load a Multi Presets into a Layer!");
        postAudioCommand(cmd::kReleaseVoices, layer, 0);
        return -1;
    }
    return loadBank(data, size, true, false);
}

// ---------------------------------------------------------------- programs and program files

// The factory bank is the folder beside this library. The settings remember
// the file last opened from a bank folder, machine-wide, for every copy of
// the plug-in; it is taken instead of the folder's first program only when it
// is one of this folder's own files. So a copy of the plug-in without its bank
// folder starts with the init sound, not with the bank of another copy.
void Vesprain_c::loadDefaultBank() {
    std::string folder = kBankRootFolder;
    if (!Disk_c::appendName(folder, kDefaultBankFolder)) return;
    if (!sysGlo_.isLoaded()) sysGlo_.loadFromRegistry();
    std::string own = folder;
    std::string remembered;
    sysGlo_.getTextString(0, SysGlo_c::kDefaultPresetPath, remembered);
    const bool useRemembered = !remembered.empty() && !moduleFolder().empty() &&
                               Disk_c::prependFolder(moduleFolder(), own) && Disk_c::isRegularFile(remembered) &&
                               isSameFolder(Disk_c::folderOf(remembered), own);
    openPresetFolder(folder.c_str(), useRemembered);
}

int Vesprain_c::getLayerProgramChunk(int layer, void** data) {
    if (!data) return -2;
    if (multiSave_) return buildBankChunk(data, 0, kLayers - 1, 0, -1, true, true, true);
    return Synth::getLayerProgramChunk(layer, data);
}

int Vesprain_c::loadProgramFile(int layer, const char* path) {
    if (!path) return 0;
    if (!*path) return -1;
    if (std::string(path).size() > static_cast<std::size_t>(Disk_c::kMaxPath)) return 0;
    const std::string file = path;
    multiIntoLayer_ = false;
    const int result = Synth::loadProgramFile(layer, file.c_str());
    if (result > 0 && multiIntoLayer_) {
        const std::string folder = Disk_c::folderOf(file);
        if (FileList_c* folders = bankFolderList()) folders->scan(Disk_c::folderOf(folder), true);
        if (FileList_c* programs = bankProgramList()) programs->scan(folder, false);
        multiIntoLayer_ = false;
    }
    return result;
}

vst::VstInt32 Vesprain_c::setChunk(void* data, vst::VstInt32 size, bool isPreset) {
    if (isPreset) return Synth::setChunk(data, size, true);
    bankLoadFlag_ = true;
    const vst::VstInt32 result = Synth::setChunk(data, size, false);
    bankLoadFlag_ = false;
    return result;
}

// ---------------------------------------------------------------- host parameter table

Part_c* Vesprain_c::hostParameterOwner(HostOwner owner, int slot) {
    const HostOwnerClass& ownerClass = hostOwnerClass(owner);
    Part_c* part = nullptr;
    switch (ownerClass.kind) {
        case HostOwnerKind::kNone:
            return nullptr;
        case HostOwnerKind::kVoicePart:
            if (slot >= 0 && slot < voices_[0].childCount()) part = voices_[0].child(slot);
            break;
        case HostOwnerKind::kLayerPart: {
            // Effect instances and the level and pan stage are children of
            // the layer; the arpeggiator and the chord memory are its own.
            if (owner == HostOwner::kStepSeq) {
                part = &layers_[0].stepSeq();
                break;
            }
            if (owner == HostOwner::kChordMem) {
                part = &layers_[0].chordMemory();
                break;
            }
            const int child = hostLayerChild(owner, slot);
            if (child >= 0 && child < layers_[0].childCount()) part = layers_[0].child(child);
            break;
        }
        case HostOwnerKind::kLayerGlobal:
            part = &glo_;
            break;
        case HostOwnerKind::kWaveRom:
            if (slot >= 0 && slot < kWaveRoms) part = &waveRoms_[slot];
            break;
        case HostOwnerKind::kFramework:
            switch (owner) {
                case HostOwner::kSynGloIns:
                    part = &synGloIns_;
                    break;
                case HostOwner::kSynGlo:
                    part = &synGlo_;
                    break;
                case HostOwner::kSysGlo:
                    part = &sysGlo_;
                    break;
                case HostOwner::kTuning:
                    part = &tuningPart_;
                    break;
                case HostOwner::kEcs2:
                    part = &controllerAssignment();
                    break;
                default:
                    break;
            }
            break;
    }
    return part && part->getTypeId() == ownerClass.typeId ? part : nullptr;
}

void Vesprain_c::buildHostParameterTable() {
    if (!mapEntry(kHostParameterRowCount - 1)) return;
    for (int i = 0; i < kHostParameterRowCount; ++i) {
        const HostParameterRow& row = kHostParameterRows[i];
        Part_c* owner = hostParameterOwner(row.owner, row.slot);
        mapEntry(i)->define(i, row.name, (row.flags & kHostEcho) != 0, row.layerCode, row.selector, owner,
                            owner ? row.parameter : -1, (row.flags & kHostNotSettable) != 0, -1, nullptr);
    }
    for (const HostParameterLink& link : kHostParameterLinks) addParameterLink(link.entry, link.dependant);

    setRouteOwner(&glo_);
    setProgramFileIndex(host_index::kProgramFileEvent);
    setVoiceCountEntry(host_index::kVoiceCount, host_index::kVoiceCountStep);
    setStepParameterIndex(host_index::kStepData);
    setLearnPair(host_index::kLearnExclusions[0], host_index::kLearnExclusions[1]);
    setSelector(host_index::kMatrixPageSelector, host_index::kMatrixPage, host_index::kMatrixPageStride);
    if (layerTable_)
        for (int k = 0; k < kLayers; ++k) layerTable_[k] = &layers_[k];
}
