// The stored bank format: a bank written by an earlier build (committed under
// fixtures/) is read back by this build byte for byte. Every block of the
// stored bank, and every part block inside its layer programs, must come back
// unchanged; blocks of parts added since may appear beside them.
//
// The fixture holds a multi with a value other than the default in every
// layer-global parameter of every layer, program names, zones and mutes.
// Values that loading itself rewrites are stored as loading leaves them, so
// the bank is a fixed point of reading.
//
// To write the fixture again (only when the stored format changes on
// purpose): ZARVEL_WRITE_FIXTURES=1 zarvel_tests --gtest_filter='BankFixture*'
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/TypeId.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/HostedProduct.h"
#include "support/ScriptedNotifier.h"
#include "support/TestHost.h"

namespace {

using Bytes = std::vector<unsigned char>;
using G = VesprainGlo_c;

const std::string kFixturePath = std::string(ZARVEL_SOURCE_DIR) + "/tests/product/fixtures/bank-multi-v1.bin";
constexpr int kHeaderBytes = 12;

struct Block {
    std::int32_t tag = 0;
    std::int32_t order = 0;
    Bytes bytes;
    std::vector<Block> parts;  // the part blocks of a layer program
};

std::int32_t wordAt(const Bytes& b, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

// The blocks of a chunk; false when a size does not fit.
bool splitBlocks(const Bytes& chunk, std::size_t from, std::size_t to, std::vector<Block>& blocks) {
    std::size_t p = from;
    while (p < to) {
        if (to - p < kHeaderBytes) return false;
        const std::int32_t size = wordAt(chunk, p + 4);
        if (size < kHeaderBytes || static_cast<std::size_t>(size) > to - p) return false;
        Block block;
        block.tag = wordAt(chunk, p);
        block.order = wordAt(chunk, p + 8);
        block.bytes.assign(chunk.begin() + static_cast<std::ptrdiff_t>(p),
                           chunk.begin() + static_cast<std::ptrdiff_t>(p + static_cast<std::size_t>(size)));
        if (block.tag == typeIdOf("PROG") &&
            !splitBlocks(chunk, p + kHeaderBytes, p + static_cast<std::size_t>(size), block.parts))
            return false;
        blocks.push_back(std::move(block));
        p += static_cast<std::size_t>(size);
    }
    return true;
}

std::string blockName(const Block& b) {
    char text[5];
    typeIdText(b.tag, text);
    return std::string(text) + " " + std::to_string(b.order);
}

// Every block of `stored` is in `written`, unchanged and in the same order.
// Answers whether `written` holds blocks beyond them.
bool expectStoredBlocksKept(const std::vector<Block>& stored, const std::vector<Block>& written,
                            const std::string& where) {
    bool extra = written.size() > stored.size();
    std::size_t next = 0;
    for (const Block& s : stored) {
        SCOPED_TRACE(where + blockName(s));
        std::size_t w = next;
        while (w < written.size() && (written[w].tag != s.tag || written[w].order != s.order)) ++w;
        if (w == written.size()) {
            ADD_FAILURE() << "block missing or out of order";
            continue;
        }
        next = w + 1;
        if (s.tag == typeIdOf("PROG")) {
            extra = expectStoredBlocksKept(s.parts, written[w].parts, where + blockName(s) + " / ") || extra;
        } else {
            EXPECT_TRUE(written[w].bytes == s.bytes) << "block changed";
        }
    }
    return extra;
}

// The stored layer-global value of parameter i in a layer: one other than
// the default, spread over the range.
int fixtureValue(const Parameter_c& p, int layer, int i) {
    const int span = p.maximum() - p.minimum() + 1;
    int value = p.minimum() + (i * 37 + layer * 11 + 1) % span;
    if (value == p.defaultValue()) value = p.minimum() + (value - p.minimum() + 1) % span;
    return value;
}
std::string fixtureText(int layer, int i) {
    return "Layer " + std::to_string(layer + 1) + " text " + std::to_string(i);
}

// Values that reading a bank sets by itself, stored as it leaves them.
int restingValue(int layer, int i, int otherwise) {
    switch (i) {
        case G::kMainVol:
            return -30;
        case G::kDmVel:
            return 1;
        case G::kFormerVar01Bal:
            return G::kFormerVar01BalNone;
        case G::kFormerFx0Route:
            return G::kFormerFx0RouteNone;
        case G::kFormerSpread:
            return G::kFormerSpreadNone;
        case G::kExactness:
            return 90;
        case G::kAnaDri:
            return 10000;
        case G::kLayersUsed:
            return layer == 0 ? 2 : otherwise;  // layers 2 and 4 muted
        default:
            return otherwise;
    }
}

// Every layer-global value other than its default, and the other settings
// of a multi. Values that reading a bank sets by itself are stored as it
// leaves them: former settings at "nothing to convert", "Main Vol." at the
// level it is moved from, "DMVel" on, "AnaDri" as "Exactness" 90 derives it,
// "Layers used" of layer 0 as the mutes give it, the layer's pitch-bend
// amounts as the synth's, all MIDI channels, no solo, output 0.
void storeMulti(Vesprain_c& synth) {
    constexpr int kLayers = Vesprain_c::kLayers;
    VesprainGlo_c& glo = synth.layerGlobalPart();
    for (int layer = 0; layer < kLayers; ++layer) {
        for (int i = G::kVersion + 1; i < G::kParameterCount; ++i) {
            Parameter_c* p = glo.getParameter(layer, i);
            if (p->type() == kParamText) {
                p->setText(fixtureText(layer, i).c_str());
            } else {
                p->setValue(restingValue(layer, i, fixtureValue(*p, layer, i)));
            }
        }

        SynGloIns_c& layers = synth.layerGlobals();
        auto set = [&layers, layer](int index, int value) { layers.getParameter(layer, index)->setValue(value); };
        set(SynGloIns_c::kMute, layer % 2);
        set(SynGloIns_c::kNoteLo, 10 + layer);
        set(SynGloIns_c::kNoteHi, 100 + layer);
        set(SynGloIns_c::kVeloLo, 5 + layer);
        set(SynGloIns_c::kVeloHi, 120 + layer);
        set(SynGloIns_c::kNoteFade, layer - 1);
        set(SynGloIns_c::kReceiveModWheel, layer % 2);
        set(SynGloIns_c::kMasterVol, -10 - layer);
        set(SynGloIns_c::kPitchBendUpAmount, 12);
        set(SynGloIns_c::kPitchBendDownAmount, 7);
    }

    SynGlo_c& synthGlobals = synth.synthGlobals();
    synthGlobals.getParameter(0, SynGlo_c::kPitchBendUpAmount)->setValue(12);
    synthGlobals.getParameter(0, SynGlo_c::kPitchBendDownAmount)->setValue(7);
    synthGlobals.getParameter(0, SynGlo_c::kVelCurve)->setValue(3);
    synthGlobals.getParameter(0, SynGlo_c::kGenerationRange)->setValue(40);
    synthGlobals.getParameter(0, SynGlo_c::kGloTune)->setValue(4410);
}

class BankFixture : public ::testing::Test, protected testing_support::HostedProduct {
protected:
    void SetUp() override { synth.resume(); }
    void TearDown() override { synth.close(); }

    Bytes bank() {
        void* data = nullptr;
        const int size = synth.getChunk(&data, false);
        return size > 0 ? Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size) : Bytes();
    }
    void load(Bytes chunk) { ASSERT_GT(synth.setChunk(chunk.data(), static_cast<int>(chunk.size()), false), 0); }
};

TEST_F(BankFixture, StoredBankReadsBackUnchanged) {
    const char* write = std::getenv("ZARVEL_WRITE_FIXTURES");
    if (write && *write && std::string(write) != "0") {
        storeMulti(synth);
        load(bank());
        const Bytes written = bank();
        std::ofstream out(kFixturePath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(written.data()), static_cast<std::streamsize>(written.size()));
        ASSERT_TRUE(out.good()) << kFixturePath;
    }

    std::ifstream in(kFixturePath, std::ios::binary);
    ASSERT_TRUE(in.good()) << kFixturePath;
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Block> storedBlocks;
    ASSERT_TRUE(splitBlocks(stored, 0, stored.size(), storedBlocks));
    ASSERT_GE(storedBlocks.size(), 10u);

    load(stored);

    const Bytes written = bank();
    std::vector<Block> writtenBlocks;
    ASSERT_TRUE(splitBlocks(written, 0, written.size(), writtenBlocks));
    const bool extra = expectStoredBlocksKept(storedBlocks, writtenBlocks, "");
    // With no part added since, the whole bank is the same.
    if (!extra) {
        EXPECT_TRUE(written == stored);
    }

    // The layer-global rows hold the values stored, by index, not the defaults.
    for (int layer = 0; layer < Vesprain_c::kLayers; ++layer) {
        for (int i = G::kVersion + 1; i < G::kParameterCount; ++i) {
            SCOPED_TRACE(testing::Message() << "layer " << layer << " index " << i);
            const Parameter_c* p = synth.layerGlobalPart().getParameter(layer, i);
            if (p->type() == kParamText) {
                EXPECT_EQ(p->textView(), fixtureText(layer, i));
            } else {
                EXPECT_EQ(p->intValue(), restingValue(layer, i, fixtureValue(*p, layer, i)));
            }
        }
        EXPECT_EQ(synth.layerGlobals().getInt(layer, SynGloIns_c::kNoteHi), 100 + layer);
    }
}

}  // namespace
