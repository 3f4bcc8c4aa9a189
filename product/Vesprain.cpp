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
    constructing_.store(0);
}

Vesprain_c::~Vesprain_c() = default;

void Vesprain_c::open() {
    if (opened_.load()) return;
    const AudioPause pause(*this);
    Synth::open();
    constructing_.fetch_add(1);
    // The layer-global part is the first row after the framework's two.
    registerPartRowFirst(&glo_, 0, 1, kKindLayer);
    setRouteOwner(&glo_);
    if (layerTable_ && voiceTable_) {
        for (int k = 0; k < kLayers; ++k) {
            layers_[k].attach(this, k);
            layerTable_[k] = &layers_[k];
        }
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
