/*
 * Decides whether a render kept its audio calls free of allocations, lock waits and refused work.
 * The first afterBlock call zeroes the hook's counters and notes the plug-in's own wait count;
 * report then reads both sources again, prints a summary and returns the verdict. A source that
 * gives no answer is printed as not counted or not reported and cannot fail the run.
 */
#include "tools/render/RealtimeMonitor.h"

#include "platform/vst/VendorQueries.h"

namespace vsthost {

std::optional<std::uint64_t> queryLockWaits(PluginHost& host) {
    std::uint64_t waits = 0;
    // The plug-in writes its count through the pointer. Only a return value of 1 makes it an
    // answer; otherwise the local value is thrown away.
    if (host.dispatch(vst::effVendorSpecific, vst::kVendorQueryIndex, vst::kLockWaitQuery, &waits) != 1)
        return std::nullopt;
    return waits;
}

std::optional<vst::RefusalCounts> queryRefusals(PluginHost& host) {
    vst::RefusalCounts counts;
    if (host.dispatch(vst::effVendorSpecific, vst::kVendorQueryIndex, vst::kRefusalQuery, &counts) != 1)
        return std::nullopt;
    return counts;
}

void RealtimeMonitor::afterBlock() {
    // Arms once. Later blocks must not reset the counters, or report would cover only the last
    // block.
    if (armed_) return;
    armed_ = true;
    resetAllocationCounts();
    waitsAtArm_ = queryLockWaits(host_);
}

bool RealtimeMonitor::report(std::ostream& out, std::ostream& err) {
    const AllocationCounts counts = allocationCounts();
    std::optional<std::uint64_t> waits;
    // The plug-in's count keeps running, so the difference matters: 5 at arming and 8 now gives 3
    // waits. If either query went unanswered, or no block was rendered, waits stays empty, which
    // is not the same as 0.
    if (waitsAtArm_)
        if (const auto now = queryLockWaits(host_)) waits = *now - *waitsAtArm_;

    const bool hook = allocationHookInstalled();
    out << "real-time     ";
    if (hook)
        out << counts.allocations << " allocations, " << counts.frees << " frees";
    else
        out << "allocations not counted (no allocation hook in this build)";
    out << ", ";
    if (waits)
        out << *waits << " lock waits";
    else
        out << "lock waits not reported by the plug-in";
    if (hook) out << ", " << counts.lockWaits << " contended locks";
    out << " in audio calls after the first block\n";
    const std::optional<vst::RefusalCounts> refused = queryRefusals(host_);
    std::uint64_t refusals = 0;
    out << "refused       ";
    if (refused) {
        // These six counts fail the run when their sum is above 0. effectMemory is left out of the
        // sum and only printed. No baseline is subtracted, so refusals from before arming count as
        // well.
        refusals = refused->idleCommands + refused->audioCommands + refused->midiEvents + refused->parameterWrites +
                   refused->hostNotices + refused->threadRoles;
        out << refused->idleCommands << " idle commands, " << refused->audioCommands << " audio commands, "
            << refused->midiEvents << " MIDI events, " << refused->parameterWrites << " parameter writes, "
            << refused->hostNotices << " host notices, " << refused->threadRoles << " threads without a role\n";
        // Not a failure: the slot played dry (a comb filter as switched off)
        // until its lines were made.
        out << "dry slots     " << refused->effectMemory
            << " effect slots switched on or changed and comb note starts found no lines ready\n";
    } else {
        out << "not reported by the plug-in\n";
    }

    const bool failed = (hook && (counts.allocations > 0 || counts.frees > 0 || counts.lockWaits > 0)) ||
                        (waits && *waits > 0) || refusals > 0;
    if (!failed) return true;
    if (refusals > 0)
        err << "zarvel-render: real-time check failed: the plug-in refused " << refusals
            << " commands, events, writes or notices (see \"refused\")\n";
    // With refusals as the only cause, the message above has said everything, so the second
    // message and the site list are skipped.
    if (!(hook && (counts.allocations > 0 || counts.frees > 0 || counts.lockWaits > 0)) && !(waits && *waits > 0))
        return false;
    err << "zarvel-render: real-time check failed: ";
    if (hook)
        err << counts.allocations << " allocations and " << counts.frees << " frees, " << counts.lockWaits
            << " contended locks";
    // The comma is needed only when the hook's part was printed before it.
    if (waits) err << (hook ? ", " : "") << *waits << " lock waits";
    err << " on the audio thread after the first block\n";
    for (const AllocationSite& site : counts.firstSites) {
        // Waits are tested first, and a site that is neither a wait nor a free is an allocation.
        const char* what = site.isWait ? "contended lock" : site.isFree ? "free" : "allocation";
        err << "  " << what << " in " << audioCallName(site.call) << ", block " << site.block << ":\n"
            << describeStack(site);
    }
    return false;
}

}  // namespace vsthost
