// Banks and layer programs as chunks: block order, round trips, and damaged
// chunks that must leave the loaded state alone.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/parts/PartChunk.h"
#include "framework/tools/MemC.h"
#include "platform/os/ThreadRole.h"
#include "support/ScriptedNotifier.h"
#include "support/TestSynth.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Block {
    std::int32_t tag;
    int size;
    int order;
};

std::vector<Block> blocksOf(const Bytes& chunk) {
    std::vector<Block> blocks;
    ChunkReader_c reader(chunk.data(), static_cast<int>(chunk.size()));
    while (!reader.atEnd()) {
        std::int32_t tag = 0, size = 0, order = 0;
        ChunkReader_c header = reader;
        if (!header.readInt(tag) || !header.readInt(size) || !header.readInt(order) || size < 12) break;
        blocks.push_back({tag, size, order});
        if (!reader.skip(size)) break;
    }
    return blocks;
}

class SynthChunksTest : public ::testing::Test {
protected:
    void SetUp() override { synth.resume(); }
    void TearDown() override { synth.close(); }

    Bytes bank() {
        void* data = nullptr;
        const int size = synth.getChunk(&data, false);
        if (size <= 0 || !data) return {};
        return Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    }
    Bytes program() {
        void* data = nullptr;
        const int size = synth.getChunk(&data, true);
        if (size <= 0 || !data) return {};
        return Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    }
    int cutoff(int layer) { return synth.testVoice(0).module.getInt(layer, TestModule::kCutoff); }

    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    TestSynth synth;
};

TEST_F(SynthChunksTest, BankHoldsItsBlocksInOrder) {
    const Bytes chunk = bank();
    ASSERT_FALSE(chunk.empty());
    const std::vector<Block> blocks = blocksOf(chunk);
    std::vector<std::pair<std::int32_t, int>> expected = {{typeIdOf("SYG0"), 0}};
    for (int l = 0; l < 4; ++l) expected.push_back({typeIdOf("SYG1"), l});
    expected.push_back({typeIdOf("TUN0"), 0});
    for (int l = 0; l < 4; ++l) expected.push_back({typeIdOf("PROG"), l});
    ASSERT_EQ(blocks.size(), expected.size());
    int total = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].tag, expected[i].first) << i;
        EXPECT_EQ(blocks[i].order, expected[i].second) << i;
        total += blocks[i].size;
    }
    EXPECT_EQ(total, static_cast<int>(chunk.size()));
    // A program block holds the layer's program: it starts with the module row's part chunk.
    const Bytes prog(chunk.end() - blocks.back().size + 12, chunk.end());
    EXPECT_EQ(blocksOf(prog).front().tag, typeIdOf("TMOD"));
}

TEST_F(SynthChunksTest, BankRoundTripReachesAFixedPoint) {
    synth.testVoice(0).module.setInt(2, TestModule::kCutoff, 12);
    synth.testVoice(0).module.setFromText(3, TestModule::kMode, "BP  ");
    synth.layerGlobals().setInt(1, SynGloIns_c::kNoteFade, 5);
    const Bytes first = bank();
    synth.testVoice(0).module.setInt(2, TestModule::kCutoff, 99);
    ASSERT_GT(synth.setChunk(const_cast<unsigned char*>(first.data()), static_cast<int>(first.size()), false), 0);
    EXPECT_EQ(cutoff(2), 12);
    EXPECT_EQ(synth.testVoice(0).module.getInt(3, TestModule::kMode), 2);
    EXPECT_EQ(synth.layerGlobals().getInt(1, SynGloIns_c::kNoteFade), 5);
    const Bytes second = bank();
    synth.setChunk(const_cast<unsigned char*>(second.data()), static_cast<int>(second.size()), false);
    EXPECT_EQ(bank(), second);
    EXPECT_TRUE(synth.isBankLoaded());
}

TEST_F(SynthChunksTest, LayerProgramRoundTripsThroughThePresetChunk) {
    synth.selectLayer(1);
    synth.testVoice(0).module.setInt(1, TestModule::kCutoff, 33);
    const Bytes saved = program();
    ASSERT_FALSE(saved.empty());
    synth.testVoice(0).module.setInt(1, TestModule::kCutoff, 70);
    ASSERT_EQ(synth.setChunk(const_cast<unsigned char*>(saved.data()), static_cast<int>(saved.size()), true),
              static_cast<int>(saved.size()));
    EXPECT_EQ(cutoff(1), 33);
    EXPECT_EQ(program(), saved);
}

// The bank reader resets every part before it reads: a damaged bank, or one
// with a block no row takes, would leave defaults or half a bank behind.
// Such a bank is refused whole and the previous state stays.
TEST_F(SynthChunksTest, RefusedBanksKeepThePreviousBank) {
    synth.testVoice(0).module.setInt(0, TestModule::kCutoff, 44);
    synth.layerGlobals().setInt(2, SynGloIns_c::kNoteFade, -7);
    const Bytes good = bank();
    auto word = [](Bytes& b, std::size_t offset, std::int32_t value) {
        for (int i = 0; i < 4; ++i)
            b[offset + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    struct Damage {
        const char* name;
        void (*apply)(Bytes&, decltype(word)&);
    } damages[] = {
        {"size 0", [](Bytes& b, decltype(word)& w) { w(b, 4, 0); }},
        {"size 3", [](Bytes& b, decltype(word)& w) { w(b, 4, 3); }},
        {"negative size", [](Bytes& b, decltype(word)& w) { w(b, 4, -40); }},
        {"huge size", [](Bytes& b, decltype(word)& w) { w(b, 4, 0x7FFFFFF0); }},
        {"unknown tag", [](Bytes& b, decltype(word)& w) { w(b, 0, typeIdOf("ZZZZ")); }},
        {"truncated", [](Bytes& b, decltype(word)&) { b.resize(b.size() - 5); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        Bytes bad = good;
        damage.apply(bad, word);
        synth.setChunk(bad.data(), static_cast<int>(bad.size()), false);
        EXPECT_EQ(cutoff(0), 44);
        EXPECT_EQ(synth.layerGlobals().getInt(2, SynGloIns_c::kNoteFade), -7);
        EXPECT_EQ(bank(), good);
    }
    EXPECT_FALSE(notifier.errors().empty());
    EXPECT_EQ(notifier.errors().front().title, "Bank Load Error");
}

TEST_F(SynthChunksTest, NestedBankInsideAProgramBlockIsRefused) {
    const Bytes good = bank();
    Bytes nested;
    auto put = [&nested](std::int32_t v) {
        for (int i = 0; i < 4; ++i) nested.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const int body = Synth::kLayerChunkLimit + 3;  // 4-byte multiple, large enough to be a bank
    put(typeIdOf("PROG"));
    put(12 + body + 1);
    put(0);
    nested.resize(nested.size() + static_cast<std::size_t>(body + 1), 0);
    synth.setChunk(nested.data(), static_cast<int>(nested.size()), false);
    EXPECT_EQ(bank(), good);
}

// The program reader resets the layer's rows before it reads: a program
// with a block no row takes would leave the layer at its defaults. It is
// refused whole, the previous program stays and "Load Error" is shown.
TEST_F(SynthChunksTest, ProgramWithAnUnknownBlockKeepsThePreviousProgram) {
    synth.testVoice(0).module.setInt(0, TestModule::kCutoff, 21);
    const Bytes good = program();
    Bytes bad = good;
    bad[0] = 'Q';  // the tag's least significant byte
    EXPECT_EQ(synth.setChunk(bad.data(), static_cast<int>(bad.size()), true), -1);
    EXPECT_EQ(cutoff(0), 21);
    synth.processIdleCommands();
    ASSERT_FALSE(notifier.errors().empty());
    EXPECT_EQ(notifier.errors().back().title, "Load Error");
    EXPECT_NE(notifier.errors().back().text.find("format mismatch"), std::string::npos);
}

// A chunk shorter than one block header holds no bank: taken as an empty
// bank it would reset every part to its defaults and lose the loaded state.
TEST_F(SynthChunksTest, BankShorterThanOneBlockHeaderIsRefusedWithNothingChanged) {
    synth.selectLayer(2);
    synth.testVoice(0).module.setInt(2, TestModule::kCutoff, 33);
    const Bytes before = bank();
    unsigned char bytes[11] = {};
    for (int size : {0, 1, 11}) {
        EXPECT_EQ(synth.setChunk(bytes, size, false), -1) << size;
        EXPECT_EQ(synth.setChunk(bytes, size, true), -1) << size;
    }
    EXPECT_EQ(synth.currentLayer(), 2);
    EXPECT_EQ(bank(), before);
}

// A bank of this test synth (layer 1 cutoff 33, layer 2 mode "BP  ", layer 3
// level -35 and "Note Fade" -5, "Glo Tune" 4500, "Edit Ins" 2) in which the
// synth globals, the layer globals of layers 1 and 3, the tuning, every
// program block and every part block inside the programs carry the legacy
// header form: the complemented order and the transformed size word.
TEST_F(SynthChunksTest, LegacyBlockHeadersAreReadByTheBankAndProgramReaders) {
    std::ifstream in(std::string(ZARVEL_SOURCE_DIR) + "/tests/framework/plugin/fixtures/bank-legacy-headers.bin",
                     std::ios::binary);
    Bytes fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(fixture.size(), 1688u);
    std::int32_t firstOrder = 0;
    ASSERT_TRUE(ChunkReader_c(fixture.data() + 8, 4).readInt(firstOrder));
    ASSERT_LT(firstOrder, 0);

    ASSERT_EQ(synth.setChunk(fixture.data(), static_cast<int>(fixture.size()), false),
              static_cast<int>(fixture.size()));
    TestModule& module = synth.testVoice(0).module;
    EXPECT_EQ(cutoff(1), 33);
    EXPECT_EQ(module.getInt(2, TestModule::kMode), 2);
    EXPECT_EQ(module.getInt(3, TestModule::kLevel), -35);
    EXPECT_EQ(synth.layerGlobals().getInt(3, SynGloIns_c::kNoteFade), -5);
    EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kGloTune), 4500);
    EXPECT_EQ(synth.currentLayer(), 2);
    for (const Block& block : blocksOf(bank())) EXPECT_GE(block.order, 0) << "written back in the plain form";

    // The program block of layer 1 starts at byte 1544; its body (one part
    // block in the legacy form) is a layer program of its own.
    const Bytes body(fixture.begin() + 1544 + 12, fixture.begin() + 1544 + 48);
    synth.selectLayer(1);
    module.setInt(1, TestModule::kCutoff, 70);
    ASSERT_EQ(synth.setChunk(const_cast<unsigned char*>(body.data()), static_cast<int>(body.size()), true),
              static_cast<int>(body.size()));
    EXPECT_EQ(cutoff(1), 33);
    EXPECT_TRUE(notifier.errors().empty());
}

TEST_F(SynthChunksTest, GetChunkBeforeOpenIsEmpty) {
    TestSynth closed;
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(closed.getChunk(&data, false), 0);
    EXPECT_EQ(data, nullptr);
}

// The instance holds no chunk memory until the host asks for the state,
// then as much as the chunk it was given, until the next one.
TEST_F(SynthChunksTest, TheChunkBufferIsTheSizeOfTheChunkWrittenLast) {
    EXPECT_EQ(synth.chunkBufferBytes(), 0u);
    const Bytes first = bank();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(synth.chunkBufferBytes(), first.size());
    EXPECT_FALSE(program().empty());  // a layer program lives with its layer
    EXPECT_EQ(synth.chunkBufferBytes(), first.size());
    const Bytes again = bank();
    EXPECT_EQ(again, first);
    EXPECT_EQ(synth.chunkBufferBytes(), again.size());
}

TEST(MemCTest, WordsAndCopies) {
    MemC_c owned(8);
    const unsigned char bytes[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(owned.copyFrom(bytes, 8));
    std::int32_t value = 0;
    EXPECT_TRUE(owned.readWord(0, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(owned.readWord(1, value));
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(owned.readWord(2, value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(owned.copyFrom(bytes, 3));  // fewer than size: cleared first
    EXPECT_TRUE(owned.readWord(1, value));
    EXPECT_EQ(value, 0);
    unsigned char external[4] = {9, 0, 0, 0};
    MemC_c borrowed(4, external);
    EXPECT_FALSE(borrowed.isOwned());
    EXPECT_TRUE(borrowed.readWord(0, value));
    EXPECT_EQ(value, 9);
}

}  // namespace
