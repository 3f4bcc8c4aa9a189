// The shared pool of voices as a layer sees it: allocation, release and the
// voice table. Audio thread (and the user-interface side while the audio
// side stands still or through the table's lock).
#pragma once

#include "framework/midi/Note.h"

class PolyNoteTable_c;
class Tone_c;

class VoicePool_i {
public:
    // A voice for the layer, started with the note; -1 when none was given.
    virtual int noteOn(int layer, NoteC_c note, NoteC_c zoneNote) = 0;
    virtual void noteOff(int layer, NoteC_c note) = 0;
    virtual void freeVoice(int voice) = 0;
    virtual void stopLayerVoices(int layer) = 0;
    virtual void releaseLayerVoices(int layer) = 0;
    // Every voice of the layer fades out at once, whatever its state.
    virtual void killLayerNotes(int layer) = 0;
    virtual bool isNoteInZone(int layer, NoteC_c note) = 0;
    // The layer-mode routing (exclusive and choke groups).
    virtual void routeNoteByLayerMode(int layer, NoteC_c note, NoteC_c zoneNote) = 0;
    virtual Tone_c* voice(int index) const = 0;
    virtual PolyNoteTable_c& noteTable() = 0;

protected:
    ~VoicePool_i() = default;
};
