/*
 * Keeps the pending number, its select time and the last coarse data value per channel, so
 * interleaved channels do not disturb each other, and rewrites the caller's controller and value
 * in place.
 */
#include "framework/midi/Nrpn.h"

#include <algorithm>

NRPN_c::NRPN_c() = default;

bool NRPN_c::process(int channel, int& controller, int& value) {
    if (channel < 0 || channel >= kChannels) return false;
    ChannelState& s = channels_[channel];
    const auto now = static_cast<std::int64_t>(osLib_.milliseconds());
    if (controller == 99) {
        s.selectTime = now;
        s.numberMsb = value;
    } else if (controller == 98) {
        s.selectTime = now;
        s.numberLsb = value;
    }
    if (s.selectTime != -1 && now >= s.selectTime + kSelectWindowMs) return false;
    if ((controller == 6 || controller == 38) && s.numberMsb >= 0 && s.numberLsb >= 0) {
        const int number = std::clamp(s.numberMsb * 128 + s.numberLsb, 0, 16383);
        if (controller == 6) {
            value = std::clamp(value, 0, 127);
            s.dataMsb = value;
        } else {
            // The fine part is added to the coarse value kept from controller 6: coarse 2, then
            // fine 5, gives 2 * 128 + 5 = 261.
            value = std::clamp(value + s.dataMsb * 128, 0, 16383);
        }
        controller = number;
        s.selectTime = -1;
        return true;
    }
    return false;
}
