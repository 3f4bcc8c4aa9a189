// Turns the controller sequence of a MIDI NRPN message into one event: the
// selects 99 (MSB) and 98 (LSB) name a 14-bit number, a following data
// entry (6, or 38 for the fine part) carries its value. A select must be
// followed by an entry within 1,000 ms; after an entry further entries keep
// addressing the same number until the next select.
//
// Threads: the audio thread only.
#pragma once

#include <cstdint>

#include "framework/tools/OsLib.h"

class NRPN_c {
public:
    static constexpr int kChannels = 16;
    static constexpr std::int64_t kSelectWindowMs = 1000;

    NRPN_c();
    virtual ~NRPN_c() = default;

    // True when the message completed a data entry: controller then holds
    // the NRPN number (0..16383) and value the data value. False leaves both
    // unchanged (a select is remembered and still answers false).
    bool process(int channel, int& controller, int& value);

private:
    struct ChannelState {
        int numberMsb = -1;
        int numberLsb = -1;
        std::int64_t selectTime = -1;  // ms of the last select; -1 after an entry
        int dataMsb = 0;
    };

    OsLib_c osLib_;
    ChannelState channels_[kChannels];
};
