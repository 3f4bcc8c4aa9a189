// The instrument's audio wiring after open, against the wiring table of the
// instrument's design: every bus with its set-up, every part that reads a
// bus, and every route in the order it is added, each from its module row
// (type and instance) to its buses.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/audio/AudioPatchBay.h"
#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/Part.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/HostedProduct.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace {

// ---- the wiring table

struct BusSetup {
    const char* name;
    int channels;
    bool ones;   // filled with 1.0, else with the anti-denormal pattern
    bool voice;  // refilled before each voice
    bool layer;  // refilled once per chunk of a layer
};
constexpr BusSetup kBuses[] = {
    {"XModBuf0", 1, true, true, false},   {"XModBuf1", 1, true, true, false}, {"PanBuf0", 1, false, true, false},
    {"PanBuf1", 1, false, true, false},   {"PanBuf2", 1, false, true, false}, {"PanBuf3", 1, false, true, false},
    {"FilBuf0", 1, false, true, false},   {"FilBuf1", 2, false, true, false}, {"XModBufF0", 1, false, true, false},
    {"XModBufF1", 1, false, true, false}, {"EffBuf0", 2, false, false, true}, {"EffBuf1", 2, false, false, true},
    {"EffBuf2", 2, false, false, true},   {"EffBuf3", 2, false, false, true}, {"EffBufS", 2, false, false, true},
    {"PreOutBuf", 2, false, false, true},
};

// A module row: type id and instance (order).
struct Row {
    const char* type;
    int order;
};

// Which rows read which bus (as input, or as second input).
struct Reader {
    const char* bus;
    Row row;
    bool second;
};
constexpr Reader kReaders[] = {
    {"XModBuf0", {"GO02", 1}, false}, {"XModBuf0", {"GOD2", 1}, false},  {"XModBuf0", {"GCN1", 1}, false},
    {"XModBuf1", {"GO02", 3}, false}, {"XModBuf1", {"GOD2", 3}, false},  {"XModBuf1", {"GCN1", 3}, false},
    {"XModBufF0", {"VFS0", 0}, true}, {"XModBufF1", {"VFS0", 1}, true},  {"PanBuf0", {"VP02", 0}, false},
    {"PanBuf1", {"VP02", 1}, false},  {"PanBuf2", {"VP02", 2}, false},   {"PanBuf3", {"VP02", 3}, false},
    {"FilBuf0", {"VD01", 0}, false},  {"FilBuf0", {"VF01", 0}, false},   {"FilBuf0", {"VFS0", 0}, false},
    {"FilBuf0", {"VXM0", 0}, false},  {"FilBuf0", {"VCM0", 0}, false},   {"FilBuf1", {"VD01", 1}, false},
    {"FilBuf1", {"VF01", 1}, false},  {"FilBuf1", {"VFS0", 1}, false},   {"FilBuf1", {"VXM0", 1}, false},
    {"FilBuf1", {"VCM0", 1}, false},  {"PreOutBuf", {"VGV1", 0}, false},
    // Effect instance k of every kind reads "EffBuf" k: added below.
};

// The effect kinds in the order of their routes, with their route names.
struct EffectKind {
    const char* type;
    const char* names[4];
};
constexpr EffectKind kEffectKinds[] = {
    {"VD02", {"Delay  0", "Delay  1", "Delay  2", "Delay  3"}},
    {"VCH0", {"Chorus 0", "Chorus 1", "Chorus 2", "Chorus 3"}},
    {"VPH0", {"Phaser 0", "Phaser 1", "Phaser 2", "Phaser 3"}},
    {"VGF1", {"GloFil 0", "GloFil 1", "GloFil 2", "GloFil 3"}},
    {"VR01", {"Reverb 0", "Reverb 1", "Reverb 2", "Reverb 3"}},
    {"VDS1", {"DelaySt0", "DelaySt1", "DelaySt2", "DelaySt3"}},
    {"VCH1", {"Chorus 20", "Chorus 21", "Chorus 22", "Chorus 23"}},
    {"VFL1", {"Flanger 0", "Flanger 1", "Flanger 2", "Flanger 3"}},
    {"VGT1", {"Gator   0", "Gator   1", "Gator   2", "Gator   3"}},
    {"VWW1", {"Wah     0", "Wah     1", "Wah     2", "Wah     3"}},
    {"VCP0", {"Compr   0", "Compr   1", "Compr   2", "Comp    3"}},
    {"VCX1", {"LoFi    0", "LoFi    1", "LoFi    2", "LoFi    3"}},
};

// Generator slot g: its selecting parameter, its route names for the
// analog-style, wave-table and noise oscillators and the audio input (slot 0
// only), and the bus of each route value (none where the value has no route).
struct GeneratorSlot {
    int parameter;
    const char* names[4];
    const char* buses[5];
};
constexpr const char* kGeneratorTypes[4] = {"GO02", "GOD2", "GCN1", "GOI2"};
constexpr GeneratorSlot kGeneratorSlots[] = {
    {87, {"Osc A 0", "Osc D0", "Osc N 0", "Audio In"}, {"FilBuf0", "FilBuf1", "PanBuf0", "XModBuf0", "XModBuf0"}},
    {91, {"Osc A 1", "Osc D1", "Osc N 1", nullptr}, {"FilBuf0", "FilBuf1", "PanBuf1", "XModBufF0", nullptr}},
    {95, {"Osc A 2", "Osc D2", "Osc N 2", nullptr}, {"FilBuf0", "FilBuf1", "PanBuf2", "XModBuf1", "XModBuf1"}},
    {99, {"Osc A 3", "Osc D3", "Osc N 3", nullptr}, {"FilBuf0", "FilBuf1", "PanBuf3", "XModBufF1", nullptr}},
};

// Filter kinds: type and the route names of slots 0 and 1; the bus of each
// value of "Var 0 Route" (103) and "Var 1 Route" (106).
struct FilterKind {
    const char* type;
    const char* names[2];
};
constexpr FilterKind kFilterKinds[] = {
    {"VF01", {"Fil C 0", "Fil C 1"}},
    {"VFS0", {"Fil D3 0", "Fil D3 1"}},
    {"VXM0", {"Fil XM 0", "Fil XM 1"}},
    {"VCM0", {"Fil CM 0", "Fil CM 1"}},
};
constexpr int kFilterParameters[2] = {103, 106};
constexpr const char* kFilterBuses[2][6] = {
    {"FilBuf1", "EffBuf0", "EffBuf1", "EffBuf2", "EffBuf3", "EffBufS"},
    {nullptr, "EffBuf0", "EffBuf1", "EffBuf2", "EffBuf3", "EffBufS"},
};

// Effect slots 0..2: "Fx k Route" (154..156), value 0 the next slot's bus,
// value 1 "PreOutBuf".
constexpr int kEffectParameters[3] = {154, 155, 156};
constexpr const char* kEffectNextBuses[3] = {"EffBuf1", "EffBuf2", "EffBuf3"};

// ---- the expected routes, in the order they are added

struct Route {
    std::string name;
    Row row;
    const char* busA;
    const char* busB;
    int parameter;  // -1: unconditional
    int value;
};

std::vector<Route> conditionalRoutes() {
    std::vector<Route> routes;
    for (int kind = 0; kind < 4; ++kind)
        for (int g = 0; g < 4; ++g) {
            const GeneratorSlot& slot = kGeneratorSlots[g];
            if (!slot.names[kind]) continue;
            for (int v = 0; v < 5; ++v)
                if (slot.buses[v])
                    routes.push_back(
                        {slot.names[kind], {kGeneratorTypes[kind], g}, slot.buses[v], nullptr, slot.parameter, v});
        }
    for (const FilterKind& kind : kFilterKinds)
        for (int s = 0; s < 2; ++s)
            for (int v = 0; v < 6; ++v)
                if (kFilterBuses[s][v])
                    routes.push_back(
                        {kind.names[s], {kind.type, s}, kFilterBuses[s][v], nullptr, kFilterParameters[s], v});
    for (int k = 0; k < 3; ++k)
        for (const EffectKind& kind : kEffectKinds) {
            routes.push_back({kind.names[k], {kind.type, k}, kEffectNextBuses[k], nullptr, kEffectParameters[k], 0});
            routes.push_back({kind.names[k], {kind.type, k}, "PreOutBuf", nullptr, kEffectParameters[k], 1});
        }
    return routes;
}

std::vector<Route> unconditionalRoutes() {
    std::vector<Route> routes;
    for (int k = 0; k < 4; ++k)
        routes.push_back({"Osc Pan " + std::to_string(k), {"VP02", k}, "FilBuf0", "FilBuf1", -1, -1});
    routes.push_back({"Saturator 0", {"VD01", 0}, "FilBuf0", nullptr, -1, -1});
    routes.push_back({"Saturator 1", {"VD01", 1}, "FilBuf1", nullptr, -1, -1});
    for (const EffectKind& kind : kEffectKinds)
        routes.push_back({kind.names[3], {kind.type, 3}, "PreOutBuf", nullptr, -1, -1});
    routes.push_back({"VolPan   ", {"VGV1", 0}, "OutBuf", nullptr, -1, -1});
    return routes;
}

// ---- the instrument

class ProductPatchBayTest : public ::testing::Test, protected testing_support::HostedProduct {
protected:
    void SetUp() override {
        synth.setSampleRate(44100.0f);
        synth.resume();
    }
    void TearDown() override { synth.close(); }

    std::string describe(const char* type, int order) const { return std::string(type) + " " + std::to_string(order); }
    std::string describeRow(int slot) const {
        const PartRow& row = synth.registryRow(slot);
        char type[5];
        typeIdText(row.typeId, type);
        return describe(type, row.order);
    }
    static std::string busName(const InBuffer2_c* bus) { return bus ? bus->name() : "none"; }

    std::string describe(const Route& r) const {
        return "\"" + r.name + "\" " + describe(r.row.type, r.row.order) + " -> " + (r.busA ? r.busA : "none") + ", " +
               (r.busB ? r.busB : "none") +
               (r.parameter >= 0 ? " when " + std::to_string(r.parameter) + " = " + std::to_string(r.value) : "");
    }
    std::string describe(const AudioRoute& r) {
        const bool conditional = r.parameter >= 0;
        std::string text =
            "\"" + std::string(r.name ? r.name : "(null)") + "\" " + describeRow(r.moduleSlot) + " -> " +
            busName(r.busA) + ", " + busName(r.busB) +
            (conditional ? " when " + std::to_string(r.parameter) + " = " + std::to_string(r.requiredValue) : "");
        if (r.firstLayer != -1 || r.lastLayer != -1) text += " (a layer range)";
        if (conditional != (r.owner == &synth.layerGlobalPart())) text += " (another owner)";
        return text;
    }
};

TEST_F(ProductPatchBayTest, BusesAreSetUpAsListed) {
    ASSERT_EQ(std::size(kBuses), static_cast<std::size_t>(Vesprain_c::kOutBuf));
    for (int b = 0; b < Vesprain_c::kOutBuf; ++b) {
        const BusSetup& expected = kBuses[b];
        InBuffer2_c& bus = synth.bus(static_cast<Vesprain_c::Bus>(b));
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(bus.name(), expected.name);
        EXPECT_EQ(bus.channelCount(), expected.channels);
        EXPECT_EQ(bus.flagA(), expected.voice);
        EXPECT_EQ(bus.flagB(), expected.layer);
        EXPECT_FALSE(bus.isShared());
        EXPECT_EQ(bus.length(), kChunkFrames);
        // Nothing written yet: the bus reads as its fill.
        float* p = nullptr;
        ASSERT_TRUE(bus.monoReadPointer(&p, false, kChunkFrames));
        if (expected.ones)
            EXPECT_EQ(p[0], 1.0f);
        else
            EXPECT_LE(std::fabs(p[0]), 1e-6f);
    }
    InBuffer2_c& out = synth.bus(Vesprain_c::kOutBuf);
    EXPECT_STREQ(out.name(), "OutBuf");
    EXPECT_TRUE(out.isShared());
    EXPECT_EQ(out.channelCount(), 2);
    EXPECT_GE(out.length(), kMaxBlockFrames) << "the output bus spans the largest block rendered in one piece";
}

// Every member of every registry row reads exactly the buses the table
// lists for its row, and no others.
TEST_F(ProductPatchBayTest, EveryReaderReadsItsBus) {
    std::map<std::pair<std::string, int>, std::pair<std::string, std::string>> expected;  // row -> input, second
    auto expect = [&](const char* bus, const Row& row, bool second) {
        auto& entry = expected[{row.type, row.order}];
        (second ? entry.second : entry.first) = bus;
    };
    for (const Reader& r : kReaders) expect(r.bus, r.row, r.second);
    const char* const effectBuses[4] = {"EffBuf0", "EffBuf1", "EffBuf2", "EffBuf3"};
    for (const EffectKind& kind : kEffectKinds)
        for (int k = 0; k < 4; ++k) expect(effectBuses[k], {kind.type, k}, false);

    std::size_t rowsFound = 0;
    for (int slot = 0; slot < synth.registryRowCount(); ++slot) {
        const PartRow& row = synth.registryRow(slot);
        char type[5];
        typeIdText(row.typeId, type);
        const auto it = expected.find({type, row.order});
        const std::string input = it == expected.end() || it->second.first.empty() ? "none" : it->second.first;
        const std::string second = it == expected.end() || it->second.second.empty() ? "none" : it->second.second;
        if (it != expected.end()) ++rowsFound;
        ASSERT_GT(row.count, 0) << describeRow(slot);
        for (int column = 0; column < row.count; ++column) {
            const Part_c* part = row.part(column);
            ASSERT_NE(part, nullptr) << describeRow(slot) << " member " << column;
            EXPECT_EQ(busName(part->selectInput(true)), input) << describeRow(slot) << " member " << column;
            EXPECT_EQ(busName(part->selectInput(false)), second)
                << describeRow(slot) << " second input, member " << column;
        }
    }
    EXPECT_EQ(rowsFound, expected.size()) << "a listed reader has no row";
}

// A layer re-initialised as a program load does it routes its audio at the
// end, and its routes keep following its route parameters afterwards: each
// part of a routed row that plays the layer writes to the bus of the route
// whose condition holds.
TEST_F(ProductPatchBayTest, RoutesFollowTheirParametersAfterALayerIsReinitialised) {
    const AudioPatchBay_c& bay = synth.patchBay();
    Part_c& glo = synth.layerGlobalPart();
    const auto routedParts = [&](int layer, int parameter, int value, int& checked) {
        for (int i = 0; const AudioRoute* r = bay.route(AudioPatchBay_c::kConditional, i); ++i) {
            if (r->parameter != parameter || r->requiredValue != value) continue;
            const PartRow& row = synth.registryRow(r->moduleSlot);
            for (int column = 0; column < row.count; ++column) {
                const Part_c* part = row.part(column);
                if (!part || part->currentRow() != layer) continue;
                EXPECT_EQ(busName(part->outputA()), busName(r->busA))
                    << "layer " << layer << " " << describe(*r) << " column " << column;
                ++checked;
            }
        }
    };
    // The layer-level effect rows: their parts play their layer without a note.
    const int parameters[] = {VesprainGlo_c::kFx0Route, VesprainGlo_c::kFx1Route, VesprainGlo_c::kFx2Route};
    for (const int layer : {0, 3}) {
        synth.initLayer(layer);
        for (const int parameter : parameters) {
            int checked = 0;
            for (const int value : {1, 0, 1}) {
                glo.setInt(layer, parameter, value);
                synth.onParameterChanged(layer, &glo, parameter);
                routedParts(layer, parameter, value, checked);
            }
            EXPECT_GT(checked, 0) << "layer " << layer << " parameter " << parameter << ": no part plays the layer";
        }
    }
}

TEST_F(ProductPatchBayTest, RoutesLeadFromTheirRowsToTheirBuses) {
    const AudioPatchBay_c& bay = synth.patchBay();
    const struct {
        AudioPatchBay_c::List list;
        std::vector<Route> routes;
    } lists[] = {{AudioPatchBay_c::kConditional, conditionalRoutes()},
                 {AudioPatchBay_c::kUnconditional, unconditionalRoutes()}};
    for (const auto& [list, routes] : lists) {
        for (std::size_t i = 0; i < routes.size(); ++i) {
            const AudioRoute* actual = bay.route(list, static_cast<int>(i));
            ASSERT_NE(actual, nullptr) << "missing: " << describe(routes[i]);
            EXPECT_EQ(describe(*actual), describe(routes[i])) << "route " << i;
        }
        EXPECT_EQ(bay.route(list, static_cast<int>(routes.size())), nullptr) << "more routes than listed";
    }
}

}  // namespace
