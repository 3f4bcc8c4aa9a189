// An optional part of the plug-in that belongs to no layer (at most eight per
// plug-in): open binds it with a single-row parameter set of its own (order =
// its place); it receives the sample rate and the tempo like every part,
// renders once per block after the audio commands and before the layers,
// follows the host's transport and hears the one-byte messages that other
// global parts broadcast through the plug-in.
//
// Threads: render, the transport calls and onBroadcast run on the audio
// thread (a broadcast also on the thread that sends it); setSampleRate on the
// user-interface side while the audio side stands still.
#pragma once

#include "framework/parts/Part.h"

class GlobalPart_c : public Part_c {
public:
    // One block of frames (1..8192); allocates nothing.
    virtual void render(int frames) { (void)frames; }
    // The host's transport started. When the host gives a song position,
    // setSongPosition follows with the bar length and the position within
    // the bar, both in samples.
    virtual void onTransportStart() {}
    virtual void setSongPosition(int barLength, int offset) {
        (void)barLength;
        (void)offset;
    }
    virtual void onTransportStop() {}
    // A message that another global part (sender) broadcast.
    virtual void onBroadcast(Part_c* sender, char message) {
        (void)sender;
        (void)message;
    }
};
