// The product's handling of program chunks: retired tags, a whole multi in
// place of a layer program, a multi refused inside a change reaction, and
// refused banks and multi files that leave the multi in place byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/globals/SynGloIns.h"
#include "framework/plugin/FxpFile.h"
#include "modules/generators/OscAnalog3.h"
#include "modules/modulators/AdvLFO.h"
#include "framework/parts/ParaSet.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/HostedProduct.h"
#include "support/ScriptedNotifier.h"
#include "support/TempFolder.h"
#include "support/TestHost.h"

namespace {

using Bytes = std::vector<unsigned char>;

void appendBlock(Bytes& chunk, const char (&tag)[5], int bodyBytes, int order = 0) {
    auto word = [&chunk](std::int32_t v) {
        for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    word(typeIdOf(tag));
    word(12 + bodyBytes);
    word(order);
    chunk.insert(chunk.end(), static_cast<std::size_t>(bodyBytes), 0);
}

class ProductChunksTest : public ::testing::Test, protected testing_support::HostedProduct {
protected:
    void SetUp() override { synth.resume(); }
    void TearDown() override { synth.close(); }

    Bytes chunk(bool preset) {
        void* data = nullptr;
        const int size = synth.getChunk(&data, preset);
        return size > 0 ? Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size) : Bytes();
    }
    std::string programName(int layer) {
        std::string name;
        synth.layerGlobalPart().getTextString(layer, VesprainGlo_c::kPrgName, name);
        return name;
    }
};

TEST_F(ProductChunksTest, RetiredTagsAreSkippedWithoutAReport) {
    synth.layerGlobalPart().setFromText(0, VesprainGlo_c::kPrgName, "Kept");
    Bytes program = chunk(true);
    appendBlock(program, "GO01", 8);
    appendBlock(program, "VF00", 4, 2);
    ASSERT_GT(synth.setChunk(program.data(), static_cast<int>(program.size()), true), 0);
    synth.processIdleCommands();
    EXPECT_TRUE(notifier.errors().empty());
    EXPECT_EQ(programName(0), "Kept");
}

// A program stored with the former common spread: the layer's oscillators
// play the converted spread, the same that a second read of the state gives.
TEST_F(ProductChunksTest, AFormerSpreadReachesTheOscillatorsOfALoadedProgram) {
    auto& glo = synth.layerGlobalPart();
    glo.getParameter(0, VesprainGlo_c::kFormerSpread)->setValue(1200);
    for (int g = 0; g < VesprainGlo_c::kGenSlots; ++g)
        glo.getParameter(0, VesprainGlo_c::kSpread0 + g)->setValue(10 * (g + 1));  // left behind by the writer
    Bytes program = chunk(true);
    ASSERT_GT(synth.setChunk(program.data(), static_cast<int>(program.size()), true), 0);
    for (int g = 0; g < VesprainGlo_c::kGenSlots; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(glo.getInt(0, VesprainGlo_c::kSpread0 + g), 1200);
        EXPECT_EQ(synth.productVoice(0).part(VesprainTone_c::kAnalog0 + g)->getInt(0, OscAnalog3_c::kSpread), 1200);
    }
    const Bytes bank = chunk(false);
    ASSERT_GT(synth.setChunk(const_cast<unsigned char*>(bank.data()), static_cast<int>(bank.size()), false), 0);
    EXPECT_EQ(chunk(false), bank);
}

// A bank that carries no program for a layer leaves that layer at its
// defaults, re-initialised like a loaded program (the delay's former
// "Sync" switch among them): what is written afterwards reads back to
// the same bytes.
TEST_F(ProductChunksTest, ALayerMissingFromABankIsReinitialisedAtItsDefaults) {
    const Bytes full = chunk(false);
    Bytes partial;
    for (std::size_t at = 0; at + 12 <= full.size();) {
        std::int32_t tag = 0, size = 0, order = 0;
        std::memcpy(&tag, &full[at], 4);
        std::memcpy(&size, &full[at + 4], 4);
        std::memcpy(&order, &full[at + 8], 4);
        ASSERT_GE(size, 12);
        if (!(tag == typeIdOf("PROG") && order == 1))
            partial.insert(partial.end(), full.begin() + static_cast<long>(at), full.begin() + static_cast<long>(at + size));
        at += static_cast<std::size_t>(size);
    }
    ASSERT_LT(partial.size(), full.size());
    ASSERT_GT(synth.setChunk(partial.data(), static_cast<int>(partial.size()), false), 0);
    const Bytes written = chunk(false);
    Bytes copy = written;
    ASSERT_GT(synth.setChunk(copy.data(), static_cast<int>(copy.size()), false), 0);
    EXPECT_EQ(chunk(false), written);
}

TEST_F(ProductChunksTest, AMultiInPlaceOfALayerProgramIsReadAsABank) {
    synth.layerGlobalPart().setFromText(2, VesprainGlo_c::kPrgName, "Multi layer 2");
    Bytes multi = chunk(false);
    appendBlock(multi, "MID1", Synth::kLayerChunkLimit);  // skipped; makes it a multi by size
    synth.layerGlobalPart().setFromText(2, VesprainGlo_c::kPrgName, "Before");
    ASSERT_GT(synth.setChunk(multi.data(), static_cast<int>(multi.size()), true), 0);
    EXPECT_EQ(programName(2), "Multi layer 2");
}

TEST_F(ProductChunksTest, AMultiIsRefusedFromInsideAChangeReaction) {
    struct LoadingInstrument : Vesprain_c {
        LoadingInstrument() : Vesprain_c(&TestHost::callback) {}
        int loadProgramFile(int layer, const char*) override {
            return setLayerProgramChunk(layer, multi.data(), static_cast<int>(multi.size()));
        }
        Bytes multi;
    } loading;
    loading.resume();
    void* data = nullptr;
    const int size = loading.getChunk(&data, false);
    loading.multi.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    appendBlock(loading.multi, "MID1", Synth::kLayerChunkLimit);
    loading.layerGlobalPart().setFromText(1, VesprainGlo_c::kPrgName, "Untouched");
    // The editor's file dialog writes the layer's preset path.
    loading.layerGlobals().setFromText(1, SynGloIns_c::kPresetLoadPath, "multi.fxp");
    loading.onParameterChanged(1, &loading.layerGlobals(), SynGloIns_c::kPresetLoadPath);
    loading.processIdleCommands();
    bool refused = false;
    for (const auto& error : notifier.errors())
        refused =
            refused || (error.title == "Load Layer" && error.text == "You cannot load a Multi Presets into a Layer!");
    EXPECT_TRUE(refused);
    std::string name;
    loading.layerGlobalPart().getTextString(1, VesprainGlo_c::kPrgName, name);
    EXPECT_EQ(name, "Untouched");
    loading.close();
}

}  // namespace

// A derived value out of step with its source (as a file may carry it) is
// part of the multi in place: a multi file refused for a damaged block must
// not reset and re-read the multi, which would derive it anew.
TEST_F(ProductChunksTest, ARefusedMultiFileLeavesTheMultiExactlyAsItWas) {
    testing_support::TempFolder files;
    Bytes multi = chunk(false);
    appendBlock(multi, "MID1", Synth::kLayerChunkLimit);
    Bytes damaged = multi;
    damaged[1] ^= 0x01;  // the synth globals' tag
    const std::string path = files.path("Damaged.fxp");
    ASSERT_EQ(FxpFile_c::write(path.c_str(), Vesprain_c::kUniqueId, "x", damaged.data(), static_cast<int>(damaged.size())),
              FxpFile_c::Result::kOk);

    auto& glo = synth.layerGlobalPart();
    glo.setInt(1, VesprainGlo_c::kExactness, 90);  // the rules would set full drift
    glo.setInt(1, VesprainGlo_c::kAnaDri, 0);
    synth.layerGlobalPart().setFromText(1, VesprainGlo_c::kPrgName, "Playing");
    const Bytes before = chunk(false);
    EXPECT_LE(synth.loadBankProgramFile(path.c_str()), 0);
    EXPECT_EQ(chunk(false), before);
    EXPECT_EQ(glo.getInt(1, VesprainGlo_c::kAnaDri), 0);
    EXPECT_EQ(programName(1), "Playing");
}

// A bank with an empty program block (its header alone, in place of layer
// 1's program or added for an fx slot): no store takes an empty program, so
// the bank is refused before anything is reset, whichever way it arrives.
// The derived value that the rules would compute anew shows a bank that was
// reset and read back.
TEST_F(ProductChunksTest, ABankWithAnEmptyProgramBlockIsRefusedWithNothingChanged) {
    testing_support::TempFolder files;
    const std::string path = files.path("Empty program.fxp");
    const Bytes bank = chunk(false);
    auto withEmptyProgram = [&bank](const char(&tag)[5]) {
        Bytes damaged;
        for (std::size_t at = 0; at + 12 <= bank.size();) {
            std::int32_t blockTag = 0, size = 0, order = 0;
            std::memcpy(&blockTag, &bank[at], 4);
            std::memcpy(&size, &bank[at + 4], 4);
            std::memcpy(&order, &bank[at + 8], 4);
            if (size < 12) return Bytes();
            if (!(blockTag == typeIdOf("PROG") && order == 1))
                damaged.insert(damaged.end(), bank.begin() + static_cast<long>(at),
                               bank.begin() + static_cast<long>(at + size));
            else if (tag[0] == 'P')
                appendBlock(damaged, "PROG", 0, 1);
            at += static_cast<std::size_t>(size);
        }
        if (tag[0] == 'F') appendBlock(damaged, "FXPG", 0, 0);
        return damaged;
    };
    struct Way {
        const char* name;
        int (*load)(Vesprain_c&, Bytes& bank, Bytes& multi, const std::string& multiFile);
    } ways[] = {
        {"host bank",
         [](Vesprain_c& s, Bytes& b, Bytes&, const std::string&) {
             return static_cast<int>(s.setChunk(b.data(), static_cast<int>(b.size()), false));
         }},
        {"multi as the host's layer program",
         [](Vesprain_c& s, Bytes&, Bytes& m, const std::string&) {
             return static_cast<int>(s.setChunk(m.data(), static_cast<int>(m.size()), true));
         }},
        {"multi file",
         [](Vesprain_c& s, Bytes&, Bytes&, const std::string& file) { return s.loadBankProgramFile(file.c_str()); }},
        {"multi file into a layer",
         [](Vesprain_c& s, Bytes&, Bytes&, const std::string& file) { return s.loadProgramFile(2, file.c_str()); }},
    };
    auto& glo = synth.layerGlobalPart();
    for (const char* tag : {"PROG", "FXPG"}) {
        Bytes damaged = tag[0] == 'P' ? withEmptyProgram("PROG") : withEmptyProgram("FXPG");
        ASSERT_FALSE(damaged.empty());
        Bytes multi = damaged;
        appendBlock(multi, "MID1", Synth::kLayerChunkLimit);
        ASSERT_EQ(
            FxpFile_c::write(path.c_str(), Vesprain_c::kUniqueId, "x", multi.data(), static_cast<int>(multi.size())),
            FxpFile_c::Result::kOk);
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", empty " + tag);
            glo.setInt(1, VesprainGlo_c::kExactness, 90);  // the rules would set full drift
            glo.setInt(1, VesprainGlo_c::kAnaDri, 0);
            glo.setFromText(1, VesprainGlo_c::kPrgName, "Playing");
            const Bytes before = chunk(false);
            Bytes bankInput = damaged, multiInput = multi;
            EXPECT_LE(way.load(synth, bankInput, multiInput, path), 0);
            EXPECT_EQ(chunk(false), before);
            EXPECT_EQ(glo.getInt(1, VesprainGlo_c::kAnaDri), 0);
            EXPECT_EQ(programName(1), "Playing");
        }
    }
}

// A layer program loaded over another (or over itself) leaves the layer
// exactly as the program loaded once into a fresh instance does, whichever
// blocks the two carry: rows it leaves out are reset, and a part whose own
// row the load left as it stood still writes what it derives into the rows
// of other parts (a filter's rate and note value into its LFO's row, an
// LFO's settings into its inner LFO and envelope).
TEST_F(ProductChunksTest, ALayerProgramLoadedOverAnotherLeavesTheLayerAsLoadedOnce) {
    const auto only = [](const Bytes& program, bool (*keep)(const char*)) {
        Bytes kept;
        for (std::size_t at = 0; at + 12 <= program.size();) {
            std::int32_t tag = 0, size = 0;
            std::memcpy(&tag, &program[at], 4);
            std::memcpy(&size, &program[at + 4], 4);
            if (size < 12) break;
            char text[5];
            typeIdText(tag, text);
            if (keep(text))
                kept.insert(kept.end(), program.begin() + static_cast<long>(at),
                            program.begin() + static_cast<long>(at + size));
            at += static_cast<std::size_t>(size);
        }
        return kept;
    };
    // LFOs away from their defaults, so that what they forward to their
    // inner parts differs from what a reset leaves there.
    for (int i = 0; i < 4; ++i) {
        Part_c* lfo = synth.productVoice(0).part(VesprainTone_c::kLfo0 + i);
        ASSERT_NE(lfo, nullptr);
        lfo->setNormalized(0, AdvLFO_c::kFrequency, 0.2f + 0.1f * static_cast<float>(i));
        lfo->setNormalized(0, AdvLFO_c::kAttack, 0.3f);
    }
    const Bytes whole = chunk(true);
    const Bytes globals = only(whole, [](const char* tag) { return std::strcmp(tag, "SYG2") == 0; });
    const Bytes withoutLfos = only(whole, [](const char* tag) { return std::strcmp(tag, "ML02") != 0; });
    ASSERT_LT(globals.size(), withoutLfos.size());
    ASSERT_LT(withoutLfos.size(), whole.size());
    struct Case {
        const char* what;
        std::vector<const Bytes*> loads;  // in order; the last one is expected
    };
    const Case cases[] = {
        {"the whole program twice", {&whole, &whole}},
        {"the layer's globals alone twice", {&globals, &globals}},
        {"the program without the LFOs' blocks over the whole one", {&whole, &withoutLfos}},
        {"the program without the LFOs' blocks twice", {&withoutLfos, &withoutLfos}},
        {"the whole program over the layer's globals alone", {&globals, &whole}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes expected;
        {
            testing_support::HostedProduct fresh;
            fresh.synth.resume();
            Bytes copy = *c.loads.back();
            ASSERT_GT(fresh.synth.setChunk(copy.data(), static_cast<int>(copy.size()), true), 0);
            void* data = nullptr;
            const int size = fresh.synth.getChunk(&data, true);
            ASSERT_GT(size, 0);
            expected.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
            fresh.synth.close();
        }
        for (const Bytes* program : c.loads) {
            Bytes copy = *program;
            ASSERT_GT(synth.setChunk(copy.data(), static_cast<int>(copy.size()), true), 0);
        }
        EXPECT_TRUE(chunk(true) == expected);
    }
}
