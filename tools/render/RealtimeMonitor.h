// The real-time check of one render (zarvel-render --check-realtime): after
// the first block it starts counting the allocator calls and lock waits of
// the plug-in's audio calls (RealtimeCheck.h); at the end it reports them
// with the entry, block and stack of the first few, and the work the
// plug-in refused (full queues, MIDI dropped), and fails the run when any
// of these happened.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>

#include "platform/vst/VendorQueries.h"
#include "tools/render/PluginHost.h"
#include "tools/render/RealtimeCheck.h"

namespace vsthost {

// The plug-in's count of lock waits made on its audio side, through the
// vendor-specific query; nullopt when it does not answer.
std::optional<std::uint64_t> queryLockWaits(PluginHost& host);
// The plug-in's counts of refused work since it was made, through the
// vendor-specific query; nullopt when it does not answer.
std::optional<vst::RefusalCounts> queryRefusals(PluginHost& host);

class RealtimeMonitor {
public:
    explicit RealtimeMonitor(PluginHost& host) : host_(host) {}

    // After each block (render thread): the first one ends the warm-up.
    void afterBlock();
    // Writes the summary to `out` and, on a failure, the offences to `err`.
    // True when nothing was counted after the first block.
    bool report(std::ostream& out, std::ostream& err);

private:
    PluginHost& host_;
    bool armed_ = false;
    std::optional<std::uint64_t> waitsAtArm_;
};

}  // namespace vsthost
