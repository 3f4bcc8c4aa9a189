#include "tools/render/RealtimeMonitor.h"

#include "platform/vst/VendorQueries.h"

namespace vsthost {

std::optional<std::uint64_t> queryLockWaits(PluginHost& host) {
    std::uint64_t waits = 0;
    if (host.dispatch(vst::effVendorSpecific, vst::kVendorQueryIndex, vst::kLockWaitQuery, &waits) != 1)
        return std::nullopt;
    return waits;
}

void RealtimeMonitor::afterBlock() {
    if (armed_) return;
    armed_ = true;
    resetAllocationCounts();
    waitsAtArm_ = queryLockWaits(host_);
}

bool RealtimeMonitor::report(std::ostream& out, std::ostream& err) {
    const AllocationCounts counts = allocationCounts();
    std::optional<std::uint64_t> waits;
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

    const bool failed =
        (hook && (counts.allocations > 0 || counts.frees > 0 || counts.lockWaits > 0)) || (waits && *waits > 0);
    if (!failed) return true;
    err << "zarvel-render: real-time check failed: ";
    if (hook)
        err << counts.allocations << " allocations and " << counts.frees << " frees, " << counts.lockWaits
            << " contended locks";
    if (waits) err << (hook ? ", " : "") << *waits << " lock waits";
    err << " on the audio thread after the first block\n";
    for (const AllocationSite& site : counts.firstSites) {
        const char* what = site.isWait ? "contended lock" : site.isFree ? "free" : "allocation";
        err << "  " << what << " in " << audioCallName(site.call) << ", block " << site.block << ":\n"
            << describeStack(site);
    }
    return false;
}

}  // namespace vsthost
