#include "framework/plugin/Epas.h"

void EPAS_c::define(int index, const char* entryName, bool rename, int layerCode, int entrySelector, Part_c* entryOwner,
                    int entryLocalIndex, bool entryNotSettable, int entryGroup, ChangeCallback entryCallback) {
    if (!entryName) return;
    mapIndex = index;
    name = entryName;
    renameFlag = rename;
    layer = layerCode < 0 ? kFollowsCurrentLayer : layerCode % 1000;
    switchLayer = layerCode < 1000;
    selector = entrySelector;
    owner = entryOwner;
    localIndex = entryLocalIndex;
    notSettable = entryNotSettable;
    group = entryGroup;
    callback = entryCallback;
}
