#include "product/Vesprain.h"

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
    setUniqueID(kUniqueId);
    // The host reads the channel counts before it opens the plug-in: they
    // are the ones open settles on from the start, so they never change
    // under a host that sized its arrays for them.
    configureOutputs(kStereoOutputs, 0, kInputs);
    // The editor follows the system setting "Font Color".
    setFollowsColorScheme(true);
    constructing_.store(0);
}

Vesprain_c::~Vesprain_c() = default;

void Vesprain_c::open() {
    if (opened_.load()) return;
    const AudioPause pause(*this);
    Synth::open();
    constructing_.fetch_add(1);
    buildHostParameterTable();
    // The layer-global part is the first row after the framework's two.
    registerPartRowFirst(&glo_, 0, 1, kKindLayer);
    if (layerTable_ && voiceTable_) {
        for (int k = 0; k < kLayers; ++k) layers_[k].attach(this, k);
        for (int v = 0; v < kVoices; ++v) voiceTable_[v] = &voices_[v];
    }
    configureOutputs(kStereoOutputs, 0, kInputs);
    stopAllNotes();
    resetLayers(0, kLayers);
    opened_.store(isAllocated());
    if (opened_.load()) {
        for (int k = 0; k < kLayers; ++k) initLayer(k);
        suspend();
    }
    constructing_.store(0);
}

void Vesprain_c::setHostOutputs() {}

void Vesprain_c::onParameterChanged(int layer, Part_c* part, int index) {
    const bool previous = multiLoadAllowed_;
    multiLoadAllowed_ = false;
    Synth::onParameterChanged(layer, part, index);
    multiLoadAllowed_ = previous;
}

// The reactions that were moved to the user-interface side are still
// reactions: a multi must not replace the layer from there either.
void Vesprain_c::runUserInterfaceReactions(int layer, Part_c* part, int index) {
    const bool previous = multiLoadAllowed_;
    multiLoadAllowed_ = false;
    Synth::runUserInterfaceReactions(layer, part, index);
    multiLoadAllowed_ = previous;
}

bool Vesprain_c::isIgnoredChunkTag(std::int32_t tag) const {
    return tag == typeIdOf("GO01") || tag == typeIdOf("TM00") || tag == typeIdOf("VF00");
}

int Vesprain_c::setLayerProgramChunk(int layer, const void* data, int size) {
    if (size < kLayerChunkLimit) return Synth::setLayerProgramChunk(layer, data, size);
    if (!multiLoadAllowed_) {
        if (onUserInterfaceSideUnlocked())
            osLib_.errorBox("Load Layer", "You cannot load a Multi Presets into a Layer!");
        else
            postErrorBox("Load Layer", "You cannot load a Multi Presets into a Layer!");
        postAudioCommand('S', layer, 0);
        return -1;
    }
    return loadBank(data, size, true, false);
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
            // the layer; the arpeggiator and the chord memory are not held yet.
            const int child = hostLayerChild(owner, slot);
            if (child >= 0 && child < layers_[0].childCount()) part = layers_[0].child(child);
            break;
        }
        case HostOwnerKind::kLayerGlobal:
            part = &glo_;
            break;
        case HostOwnerKind::kWaveRom:
            break;  // the plug-in holds no wave-ROM objects yet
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
                default:
                    break;  // the controller assignment is not held yet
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
