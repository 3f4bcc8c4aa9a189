// One row of the plug-in's part registry: the instances of one module slot
// (the same part in every voice, the same effect slot in every layer, or one
// global part), sharing one parameter set.
#pragma once

#include <atomic>
#include <cstdint>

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
    // Per row of the set: its mark count (ParaSet_c::rowMarkCount) when the
    // first part last recomputed it in a program's apply, plus one; 0: not
    // known. Owned (new[]), made when the row is bound.
    std::atomic<std::uint64_t>* recomputedAt = nullptr;
    int recomputedRows = 0;
    // The first mirroredCount instances (every one up to the first gap)
    // write their current row into copies[column] as well; null: no copies
    // (the instances are asked). Kept by the registry.
    const std::int16_t* copies = nullptr;
    int mirroredCount = 0;

    Part_c* part(int column) const { return parts && column >= 0 && column < count ? parts[column] : nullptr; }
    // False when the instance in column surely does not play the set row
    // `match` (its copy says so); true: ask the instance.
    bool mayPlay(int column, int match) const {
        return !copies || column >= mirroredCount || copies[column] == match;
    }
};
