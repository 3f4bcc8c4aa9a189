/*
 * Fills one entry of the host map and keeps its bit in the map's shared callback set in step with
 * its callback, whichever of the two is given first.
 */
#include "framework/plugin/Epas.h"

void EPAS_c::define(int index, const char* entryName, bool rename, int layerCode, int entrySelector, Part_c* entryOwner,
                    int entryLocalIndex, bool entryNotSettable, int entryGroup, ChangeCallback entryCallback) {
    if (!entryName) return;
    mapIndex = index;
    name = entryName;
    renameFlag = rename;
    // Code 1002 gives layer 2 with switchLayer false, code 2 gives layer 2 with it true.
    layer = layerCode < 0 ? kFollowsCurrentLayer : layerCode % 1000;
    switchLayer = layerCode < 1000;
    selector = entrySelector;
    owner = entryOwner;
    localIndex = entryLocalIndex;
    notSettable = entryNotSettable;
    group = entryGroup;
    setChangeCallback(entryCallback);
}

void EPAS_c::setChangeCallback(ChangeCallback entryCallback) {
    callback_ = entryCallback;
    if (!callbackBits_ || slot_ < 0) return;
    const std::uint64_t bit = std::uint64_t{1} << (slot_ % 64);
    // Slot 70 is bit 6 of word 1; the word's other bits belong to other slots and stay as they
    // are.
    std::uint64_t& word = callbackBits_[slot_ / 64];
    word = callback_ ? word | bit : word & ~bit;
}

void EPAS_c::attachCallbackBits(std::uint64_t* bits, int slot) {
    callbackBits_ = bits;
    slot_ = slot;
    setChangeCallback(callback_);
}
