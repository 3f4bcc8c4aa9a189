// Where a tempo-synchronised effect asks for the host's song position: the
// layer that owns the effect implements it (the step gate follows it).
//
// Thread: called on the audio thread from inside the layer's render.
#pragma once

class SongPositionSource_i {
public:
    // barLength: samples per bar; position: samples from the start of the
    // current bar, the frames the layer has already rendered in this block
    // included. True while the host transport runs.
    virtual bool songPosition(int& barLength, int& position) = 0;

protected:
    ~SongPositionSource_i() = default;
};
