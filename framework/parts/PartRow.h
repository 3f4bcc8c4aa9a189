// One row of the plug-in's part registry: the instances of one module slot
// (the same part in every voice, the same effect slot in every layer, or one
// global part), sharing one parameter set.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/parts/TypeId.h"

class Part_c;
class ParaSet_c;

enum PartKind {
    kKindLayer = 0,  // one parameter row per layer program slot
    kKindFx = 1,     // one row per fx program slot
    kKindGlobal = 2  // one row
};

struct PartRow {
    static constexpr int kMaxRows = 1024;

    Part_c** parts = nullptr;  // count + 1 entries; a missing instance is null
    std::int32_t typeId = typeIdOf("    ");
    int order = -1;  // instance number among the rows of the same type id
    int count = 0;
    int kind = kKindLayer;
    ParaSet_c* set = nullptr;  // owned by the row's first part
    // The first part's Part_c::restartsOnReset (a property of its class),
    // taken when the row is bound.
    bool restartsOnReset = false;
    // Per row of the set, side by side (a program apply reads them with the
    // set's own marks):
    // - recomputedAt: the row's mark count (ParaSet_c::rowMarkCount) when
    //   the first part last recomputed it in a program's apply, plus one;
    //   0: not known.
    // - standingMark, standingCount (layer rows): its mark and mark count
    //   when a bank read last applied that layer's program in full
    //   (Synth::recordStanding); a mark of 0: none. Written and read only by
    //   program applies, which hold every parameter lock.
    struct RowRecord {
        std::atomic<std::uint64_t> recomputedAt{0};
        std::uint64_t standingMark = 0;
        std::uint32_t standingCount = 0;
    };
    // Owned (new[]), made when the row is bound; recordedRows entries.
    RowRecord* records = nullptr;
    int recordedRows = 0;
    // The first mirroredCount instances (every one up to the first gap)
    // write their current row into copies[column] as well; null: no copies
    // (the instances are asked). Kept by the registry.
    const std::int16_t* copies = nullptr;
    int mirroredCount = 0;

    Part_c* part(int column) const { return parts && column >= 0 && column < count ? parts[column] : nullptr; }
    // The first column from `from` on whose instance may play the set row
    // `match`: its copy says so, or it has no copy (ask the instance). The
    // copies are compared eight at a time. Past the copied columns every
    // column may play; count, or more, when no column is left.
    int nextMayPlay(int from, int match) const {
        int column = std::max(from, 0);
        if (!copies) return column;
        if (match < INT16_MIN || match > INT16_MAX) return std::max(column, mirroredCount);
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi16(static_cast<short>(match));
        for (; column + 8 <= mirroredCount; column += 8) {
            const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(copies + column));
            const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(held, wanted)));
            if (hits != 0) return column + std::countr_zero(hits) / 2;
        }
#endif
        for (; column < mirroredCount; ++column)
            if (copies[column] == match) return column;
        return column;
    }
};
