// What a voice needs of the plug-in at a note start: the layer it plays in,
// the synth-wide and per-layer settings and the tuning.
#pragma once

class Instrument_c;
class NoteFreqTable_c;
class SynGlo_c;
class SynGloIns_c;

class VoiceHost_i {
public:
    // The layer object; a negative index gives layer 0, one beyond the last the last layer.
    virtual Instrument_c* instrument(int layer) const = 0;
    virtual SynGlo_c& synthGlobals() = 0;
    virtual SynGloIns_c& layerGlobals() = 0;
    virtual NoteFreqTable_c& tuning() = 0;

protected:
    ~VoiceHost_i() = default;
};
