// One entry of the host parameter map: binds a map index to one parameter of
// one part. Entries are defined once while the plug-in opens and are
// read-only afterwards.
#pragma once

#include <cstdint>
#include <string>

class Part_c;
class Synth;

class EPAS_c {
public:
    // Called after every host or controller write with (map index, owner, local index).
    using ChangeCallback = void (Synth::*)(int mapIndex, Part_c* owner, int localIndex);

    static constexpr int kFollowsCurrentLayer = -1;
    static constexpr int kMaxSelectors = 8;

    EPAS_c() = default;
    virtual ~EPAS_c() = default;

    // Nothing happens without a name (the entry stays undefined). A layer
    // code of 1000 and above fixes the layer (code mod 1000) without
    // switching to it when the editor writes the entry; -1 follows the
    // current layer.
    void define(int index, const char* entryName, bool rename, int layerCode, int entrySelector, Part_c* entryOwner,
                int entryLocalIndex, bool entryNotSettable, int entryGroup, ChangeCallback entryCallback);

    bool hasName() const { return !name.empty(); }

    ChangeCallback changeCallback() const { return callback_; }
    void setChangeCallback(ChangeCallback entryCallback);
    // The entries of one map keep a bit set of which of them have a change
    // callback (bit slot of bits), so that a full refresh visits only those.
    void attachCallbackBits(std::uint64_t* bits, int slot);

    int mapIndex = 0;
    std::string name;
    bool renameFlag = false;
    int layer = kFollowsCurrentLayer;
    int selector = 0;
    bool switchLayer = false;
    Part_c* owner = nullptr;
    int localIndex = -1;
    bool notSettable = false;
    int group = -1;

private:
    ChangeCallback callback_ = nullptr;
    std::uint64_t* callbackBits_ = nullptr;
    int slot_ = -1;
};
