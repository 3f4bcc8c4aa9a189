// What a layer needs of the plug-in: what every part needs, the voice pool,
// the command queues,
// the buses its voices share, the host's output positions and timing, the
// MIDI handled by the plug-in as a whole, and its own per-layer settings.
#pragma once

#include <cstdint>

#include "framework/parts/PartHost.h"
#include "framework/tools/CommandQueues.h"
#include "framework/voice/VoicePool.h"

class InBuffer2_c;

class LayerHost_i : public PartHost_i, public VoicePool_i, public CommandQueues_i {
public:
    // Buses that parts read as input, reset per voice or per chunk.
    virtual int inputBusCount() const = 0;
    virtual InBuffer2_c* inputBus(int i) const = 0;
    // Write positions of the host's first output pair, moved per chunk.
    virtual void advanceOutputCursors(int frames) = 0;
    virtual void rewindOutputCursors(int frames) = 0;
    // The block is a piece of a longer host block: later events wait.
    virtual bool hostBlockContinues() const = 0;
    // Bar length and position within the bar in samples; true while the
    // host's transport plays.
    virtual bool songPosition(int& barLength, int& offset) = 0;
    // System messages and the first layer's controllers (NRPN, assignment).
    virtual void handleSystemMessage(const unsigned char message[4]) = 0;
    virtual void handleControlChange(const unsigned char message[3]) = 0;
    // Stores a per-layer setting under the layer's lock, without change rules.
    virtual void storeLayerSetting(int layer, int index, int value) = 0;
    // The editor redraws the arpeggiator's step display (any thread).
    virtual void refreshStepParameter() = 0;
    // The first other running arpeggio's phase at the start of the block,
    // as minus the frames it had run into a note value `resolution` (0 when
    // none runs; audio thread).
    virtual float otherLayerPhaseOffset(int askingLayer, float resolution) = 0;
    // Counts the host's transport starts and song-position jumps; changes
    // before the layers render the block that follows one (audio thread).
    virtual unsigned timelineChanges() const = 0;
    // The frame of audio time where the block being rendered begins: the
    // frames the plug-in rendered before it (audio thread).
    virtual std::int64_t blockStartFrame() const = 0;

protected:
    ~LayerHost_i() = default;
};
