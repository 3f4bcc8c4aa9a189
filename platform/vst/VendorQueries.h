// Vendor-specific queries (effVendorSpecific) that our plug-ins answer for a
// host checking them, independent of the product.
//
// Lock waits of the audio side: index kVendorQueryIndex, value
// kLockWaitQuery, ptr to a std::uint64_t that receives the count of lock
// waits made by threads acting for the audio side since the library was
// loaded (os::audioThreadLockWaits). The answer is 1; a plug-in that does not
// know the query answers 0 and leaves the count alone.
//
// Refused work: index kVendorQueryIndex, value kRefusalQuery, ptr to a
// RefusalCounts that receives what the plug-in refused since it was made
// (full queues, MIDI messages dropped, threads without a role). The answer
// is 1; a plug-in that does not know the query answers 0.
#pragma once

#include <cstdint>

#include "platform/vst/vst2abi.h"

namespace vst {

constexpr VstInt32 kVendorQueryIndex = fourCC("Zrvl");
constexpr VstIntPtr kLockWaitQuery = fourCC("LkWt");
// Blocks the plug-in answered with silence because a load held its audio
// side, and MIDI events it could not keep, since it was made: same index,
// ptr to a std::uint64_t; the answer is 1.
constexpr VstIntPtr kSilencedBlockQuery = fourCC("SlBk");
constexpr VstIntPtr kDroppedEventQuery = fourCC("DrEv");
constexpr VstIntPtr kRefusalQuery = fourCC("Rfsd");

struct RefusalCounts {
    std::uint64_t idleCommands = 0;   // posts to the user-interface side's queue
    std::uint64_t audioCommands = 0;  // posts to the next block's queue
    std::uint64_t midiEvents = 0;     // MIDI messages the layers dropped or ended with all notes off
    std::uint64_t parameterWrites = 0;
    std::uint64_t hostNotices = 0;
    std::uint64_t threadRoles = 0;  // threads past the thread table's slots (process-wide)
    // Effect slots that found no line block ready and played dry, and comb
    // filters that found no ring ready and played as switched off.
    std::uint64_t effectMemory = 0;
};
}  // namespace vst
