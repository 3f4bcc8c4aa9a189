// The voice base: pressure smoothing, the control counter and the modulation
// matrix (compiling the lists and applying them per block and per tick).
// playNote's derived values need a plug-in object: test_tone_play_note.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"
#include "framework/voice/Tone.h"

namespace {

// A matrix part of 8 slots: signal indexes in parameters 1..8, destination
// indexes in 9..16 (-1: none), two rows.
class MatrixPart : public Part_c {
public:
    static constexpr int kSignalBase = 1;
    static constexpr int kDestinationBase = 9;
    static constexpr int kSlots = 8;

    // Inside this constructor the virtual call reaches this class's own defineParameters, not one
    // of a further derived class.
    MatrixPart() { defineParameters(&set, 2); }
    std::int32_t getTypeId() const override { return typeIdOf("TMX0"); }
    void defineParameters(ParaSet_c** slot, int rows) override {
        // 17 parameters per row: the version in 0, then eight signal and eight destination
        // indexes. When beginDefinition returns false nothing is defined.
        if (!beginDefinition(slot, rows, 1 + 2 * kSlots)) return;
        Parameter_c* p = set_->row(0);
        defineVersion(p[0]);
        for (int j = 0; j < kSlots; ++j) {
            p[kSignalBase + j].defineNumber("Source", "", 0.0f, -1, 99, 0, -1);
            p[kDestinationBase + j].defineNumber("Target", "", 0.0f, -1, 99, 0, -1);
        }
        endDefinition();
    }
    // Changes the parameters only; the voice follows the new route after the next compile().
    void route(int row, int slot, int signal, int destination) {
        setInt(row, kSignalBase + slot, signal);
        setInt(row, kDestinationBase + slot, destination);
    }

    // Set to null before the constructor body runs, so the initialiser cannot wipe out what
    // defineParameters stores through its address.
    ParaSet_c* set = nullptr;
};

// Gives the tests the state playNote and setup would give the voice.
class TestTone : public Tone_c {
public:
    using Tone_c::Tone_c;
    // Keeps a pointer to the row, so the part has to outlive its use by the voice. A row the set
    // lacks is allowed and compiles to empty lists.
    void useMatrixRow(Part_c* part, int row) {
        matrixPart_ = part;
        matrixRow_ = part->parameterRow(row);
    }
    void useLayer(Instrument_c* layer, int voiceIndex) {
        layer_ = layer;
        voiceIndex_ = voiceIndex;
    }
    // blockBytes is a size in bytes, not a number of cells: two floats are passed as
    // sizeof(working).
    void useBlocks(float* blockValues, float* workingValues, int blockBytes) {
        blockValues_ = blockValues;
        workingValues_ = workingValues;
        blockBytes_ = blockBytes;
    }
    // Turns the selected row into the lists that applyModulation and tickModulation walk. Signals
    // and destinations must be registered first, because a slot whose destination is unregistered
    // is skipped.
    void compile() {
        buildProcessingOrder(MatrixPart::kSignalBase, MatrixPart::kDestinationBase, kRangeStart, MatrixPart::kSlots,
                             kRangeLength);
    }
    // Destinations kRangeStart.. are the amounts of slots 0..kRangeLength - 1.
    static constexpr int kRangeStart = 40;
    // Of the eight slots only the first four have an amount that another slot can modulate,
    // through destinations 40 to 43.
    static constexpr int kRangeLength = 4;
};

// Keeps the arguments of each controller-state step, so a test can check how many came and for
// which voice.
class CountingLayer : public Instrument_c {
public:
    void nextControllerState(int voiceIndex, Tone_c* voice) override { calls.push_back({voiceIndex, voice}); }
    struct Call {
        int voiceIndex;
        Tone_c* voice;
    };
    std::vector<Call> calls;
};

TEST(ToneTest, SmoothingCoefficientIs1400OverRateWithinLimits) {
    struct Case {
        float rate;
        float coefficient;
    };
    // The quotient is held between 0.0025 and 0.25. At 1,000 Hz it would be 1.4 and is cut to
    // 0.25; at 1,000,000 Hz it would be 0.0014 and is raised to 0.0025. The rates 5,600 and
    // 560,000 land exactly on the two limits.
    for (const Case& c : {Case{44100.0f, 1400.0f / 44100.0f}, Case{1000.0f, 0.25f}, Case{5600.0f, 0.25f},
                          Case{1000000.0f, 0.0025f}, Case{560000.0f, 0.0025f}}) {
        Tone_c tone;
        tone.setSampleRate(c.rate);
        EXPECT_FLOAT_EQ(tone.smoothingCoefficient(), c.coefficient) << c.rate;
        EXPECT_EQ(tone.sampleRate(), c.rate);
    }
    EXPECT_NEAR(1400.0f / 44100.0f, 0.0317f, 0.0001f);
}

// Signals: 0 key (block rate), 1 envelope (tick rate), 2 velocity (block
// rate, unipolar), 3 LFO (tick rate, unipolar). Destinations: 0 cutoff
// (multiplicative), 1 pitch (additive), 2 a direct one, 40..43 the amounts
// of slots 0..3 (additive).
class MatrixTest : public ::testing::Test {
protected:
    enum { kKey = 0, kEnvelope = 1, kVelocity = 2, kLfo = 3 };
    enum { kCutoff = 0, kPitch = 1, kDirectOne = 2 };
    static constexpr int kAmount0 = TestTone::kRangeStart;

    // Unipolar scaling is chosen when the voice is constructed, so a derived fixture has to hand
    // it over here and cannot switch it on in SetUp.
    explicit MatrixTest(bool unipolarScaling = false) : tone(unipolarScaling) {}

    void SetUp() override {
        // The two flags of a signal are block rate and unipolar. Addresses are registered, not
        // values, so a test can change key or envelope later and the next application sees it.
        tone.registerSignal(kKey, &key, true, false);
        tone.registerSignal(kEnvelope, &envelope, false, false);
        tone.registerSignal(kVelocity, &velocity, true, true);
        tone.registerSignal(kLfo, &lfo, false, true);
        // The two flags of a destination are additive and direct. With both false it is
        // multiplicative and sorted by rate.
        tone.registerDestination(kCutoff, &working[0], false, false);
        tone.registerDestination(kPitch, &working[1], true, false);
        tone.registerDestination(kDirectOne, &direct, false, true);
        // Makes the amounts of slots 0 to 3 ordinary additive destinations, so that one slot can
        // modulate another's amount.
        for (int j = 0; j < TestTone::kRangeLength; ++j)
            tone.registerDestination(TestTone::kRangeStart + j, tone.modulationValue(j), true, false);
        tone.useMatrixRow(&part, 0);
        // Cutoff and pitch lie in working. Its contents after the block-rate lists are saved in
        // block, and each tick starts again from that copy.
        tone.useBlocks(block, working, sizeof(working));
    }

    // Routes the slots in order ({signal, destination}) and compiles.
    void compile(std::initializer_list<std::pair<int, int>> slots) {
        // Clears the eight slots first, so routes of an earlier compile in the same test cannot
        // linger.
        for (int j = 0; j < MatrixPart::kSlots; ++j) part.route(0, j, -1, -1);
        int j = 0;
        for (auto [s, d] : slots) part.route(0, j++, s, d);
        tone.compile();
    }
    // Copies one compiled list out as slot numbers, in the order in which they are applied.
    std::vector<int> list(int rate, int kind) const {
        std::vector<int> slots;
        for (int i = 0; i < tone.listLength(rate, kind); ++i) slots.push_back(tone.listSlot(rate, kind, i));
        return slots;
    }

    MatrixPart part;
    TestTone tone;
    float key = 0.5f, envelope = 0.5f, velocity = 0.5f, lfo = 0.5f;
    float working[2] = {};
    float block[2] = {};
    float direct = 0.0f;
};

struct ListCase {
    const char* name;
    bool unipolarScaling;
    std::vector<std::pair<int, int>> slots;
    // Expected slots of each list: [rate][kind], rate block, tick, direct.
    std::vector<int> lists[3][3];
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class CompiledListsTest : public MatrixTest, public ::testing::WithParamInterface<ListCase> {
protected:
    // GetParam is static and its value is set before the fixture is created, so it can be used
    // while the MatrixTest base is still being built.
    CompiledListsTest() : MatrixTest(GetParam().unipolarScaling) {}
};

// A slot that changes another slot's amount must come before it. With {0, 1}, {0, 40}, {2, 41},
// slot 2 changes the amount of slot 1, which changes that of slot 0, so the order is 2, 1, 0. Two
// slots that change each other have no such order and stay as 0, 1.
TEST_P(CompiledListsTest, SlotsLandInTheirListsInOrder) {
    const ListCase& c = GetParam();
    for (int j = 0; j < MatrixPart::kSlots; ++j) part.route(0, j, -1, -1);
    for (int j = 0; j < static_cast<int>(c.slots.size()); ++j) part.route(0, j, c.slots[j].first, c.slots[j].second);
    // A slot's rate depends on its modulators as well as its signal. Key to cutoff is block rate
    // by itself, but with the envelope on its amount ({0, 0}, {1, 40}) it has to be worked out
    // again each tick and moves to the tick list. A further block-rate modulator does not move it
    // back.
    tone.compile();
    const char* rates[] = {"block", "tick", "direct"};
    const char* kinds[] = {"additive", "multiplicative", "unipolar"};
    // Compares all nine lists, so a slot that lands in a wrong list as well as the right one is
    // also caught.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(list(r, k), c.lists[r][k]) << rates[r] << " " << kinds[k];
}

// These values index ListCase::lists directly, so each has to stay within 0 to 2.
constexpr int kB = Tone_c::kBlockRate, kT = Tone_c::kTickRate, kD = Tone_c::kDirect;
constexpr int kAdd = Tone_c::kAdditive, kMul = Tone_c::kMultiplicative, kUni = Tone_c::kUnipolar;

// A list that a case does not name stays empty and is therefore expected to be empty.
ListCase makeCase(const char* name, bool unipolar, std::vector<std::pair<int, int>> slots,
                  std::initializer_list<std::tuple<int, int, std::vector<int>>> lists) {
    ListCase c{name, unipolar, std::move(slots), {}};
    for (const auto& [rate, kind, expected] : lists) c.lists[rate][kind] = expected;
    return c;
}

// Signals 0 key, 1 envelope, 2 velocity, 3 LFO; destinations 0 cutoff, 1
// pitch, 2 direct, 40 + j the amount of slot j.
INSTANTIATE_TEST_SUITE_P(
    Matrix, CompiledListsTest,
    ::testing::Values(
        makeCase("KeyIsBlockRateEnvelopeIsTickRate", false, {{0, 0}, {1, 1}}, {{kB, kMul, {0}}, {kT, kAdd, {1}}}),
        makeCase("SlotModulatingSlot0sAmountComesFirst", false, {{0, 1}, {0, 40}}, {{kB, kAdd, {1, 0}}}),
        makeCase("ChainOfAmountsDeepestFirst", false, {{0, 1}, {0, 40}, {2, 41}}, {{kB, kAdd, {2, 1, 0}}}),
        makeCase("AmountsModulatingEachOtherStillCompile", false, {{0, 41}, {0, 40}}, {{kB, kAdd, {0, 1}}}),
        makeCase("TickRateModulatorMakesAKeySlotTickRate", false, {{0, 0}, {1, 40}},
                 {{kT, kMul, {0}}, {kT, kAdd, {1}}}),
        makeCase("AnyTickRateModulatorDecidesNotTheLast", false, {{0, 0}, {1, 40}, {2, 40}},
                 {{kT, kMul, {0}}, {kT, kAdd, {1}}, {kB, kAdd, {2}}}),
        makeCase("BlockRateModulatorKeepsAKeySlotBlockRate", false, {{0, 0}, {2, 40}},
                 {{kB, kMul, {0}}, {kB, kAdd, {1}}}),
        makeCase("DirectDestination", false, {{0, 2}, {1, 2}}, {{kD, kMul, {0, 1}}}),
        makeCase("UnipolarKindOnlyWithUnipolarScaling", false, {{2, 0}, {3, 0}}, {{kB, kMul, {0}}, {kT, kMul, {1}}}),
        makeCase("UnipolarSignalsWithUnipolarScaling", true, {{2, 0}, {3, 0}, {2, 1}},
                 {{kB, kUni, {0}}, {kT, kUni, {1}}, {kB, kAdd, {2}}}),
        makeCase("UnusableSlotsAreSkipped", false,
                 {{-1, 0}, {0, -1}, {48, 0}, {0, 64}, {0, 5}, {47, 0}},  // 5: unregistered; 47: the constant 1
                 {{kT, kMul, {5}}})),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// Applying the lists against hand-computed values.
TEST_F(MatrixTest, AdditiveAndMultiplicativeApplication) {
    // The position in the braces is the slot number: key to pitch uses amount 0, velocity to
    // cutoff amount 1.
    compile({{kKey, kPitch}, {kVelocity, kCutoff}});
    key = 0.5f;
    velocity = 0.25f;
    *tone.modulationValue(0) = 0.4f;
    *tone.modulationValue(1) = -0.8f;
    working[1] = 2.0f;
    working[0] = 3.0f;
    tone.applyModulation();
    // An additive slot adds signal times amount: 2 + 0.5 * 0.4 = 2.2.
    EXPECT_FLOAT_EQ(working[1], 2.0f + 0.5f * 0.4f);
    // A multiplicative slot scales by signal times amount plus 1, so a zero product changes
    // nothing. Here the factor is 0.8 and the cutoff goes from 3 to 2.4.
    EXPECT_FLOAT_EQ(working[0], 3.0f * (0.25f * -0.8f + 1.0f));
    EXPECT_FLOAT_EQ(block[0], working[0]);  // the block state is saved
}

TEST(ToneUnipolarTest, UnipolarApplicationScalesTowardsTheSignal) {
    struct Case {
        float amount;
        float expected;  // for x = 3, g = 0.25
    };
    // A positive amount fades from x towards x * g: 0.4 gives 3 * 0.7 = 2.1, and 1 gives 0.75. A
    // negative amount works against the signal: -0.4 gives 3 * 0.9 = 2.7. Zero leaves x as it is.
    for (const Case& c : {Case{0.4f, 3.0f * (1.0f - 0.75f * 0.4f)}, Case{-0.4f, 3.0f * (1.0f - 0.4f * 0.25f)},
                          Case{1.0f, 3.0f * 0.25f}, Case{0.0f, 3.0f}}) {
        MatrixPart part;
        TestTone tone(true);
        float g = 0.25f;
        float x = 3.0f;
        tone.registerSignal(0, &g, true, true);
        tone.registerDestination(0, &x, false, false);
        // Uses the second row, so the route below has to be written to row 1 as well.
        tone.useMatrixRow(&part, 1);
        part.route(1, 0, 0, 0);
        tone.compile();
        *tone.modulationValue(0) = c.amount;
        tone.applyModulation();
        EXPECT_FLOAT_EQ(x, c.expected) << c.amount;
    }
}

TEST_F(MatrixTest, AModulatedAmountIsChangedBeforeItsSlotApplies) {
    compile({{kKey, kPitch}, {kVelocity, kAmount0}});
    key = 0.5f;
    velocity = 0.25f;
    *tone.modulationValue(0) = 0.5f;
    *tone.modulationValue(1) = 2.0f;
    working[1] = 0.0f;
    tone.applyModulation();
    EXPECT_FLOAT_EQ(*tone.modulationValue(0), 0.5f + 0.25f * 2.0f);
    // The amount has already grown from 0.5 to 1.0 when slot 0 runs, giving 0.5. Applied in slot
    // order, the pitch would have come out as 0.25.
    EXPECT_FLOAT_EQ(working[1], 0.5f * 1.0f);
}

TEST_F(MatrixTest, TickRateContributionsDoNotAccumulateOverTicks) {
    // Envelope -> pitch, and envelope -> the amount of slot 0.
    compile({{kEnvelope, kPitch}, {kEnvelope, kAmount0}});
    *tone.modulationValue(0) = 0.4f;
    *tone.modulationValue(1) = 1.0f;
    working[1] = 1.0f;
    // Must come before the ticks: it saves the values that each tick starts from. Both routes here
    // are tick rate, so the pitch is saved unchanged as 1.
    tone.applyModulation();
    EXPECT_FLOAT_EQ(working[1], 1.0f);  // nothing at block rate

    envelope = 0.5f;
    // The amount becomes 0.4 + 0.5 = 0.9, and the pitch 1 + 0.5 * 0.9 = 1.45.
    const float once = 1.0f + 0.5f * (0.4f + 0.5f * 1.0f);
    tone.tickModulation();
    EXPECT_FLOAT_EQ(working[1], once);
    // Were the cells not restored first, this tick would raise the amount to 1.4 and the pitch to
    // 2.15.
    tone.tickModulation();
    EXPECT_FLOAT_EQ(working[1], once);
    EXPECT_FLOAT_EQ(*tone.modulationValue(0), 0.4f + 0.5f);

    envelope = 1.0f;
    tone.tickModulation();
    // The new envelope value replaces the old contribution: the amount is 1.4 and the pitch 2.4,
    // both counted from the saved values.
    EXPECT_FLOAT_EQ(working[1], 1.0f + 1.0f * (0.4f + 1.0f));
}

// A destination outside the working values (an envelope's time cell, say)
// starts every tick from its value after the block-rate lists as well.
TEST_F(MatrixTest, TickRateContributionsToACellOutsideTheBlockDoNotAccumulate) {
    float outside = 2.0f;
    constexpr int kOutside = 3;
    // Has to precede compile. The cell is not part of working, so saving and restoring that array
    // does not cover it.
    tone.registerDestination(kOutside, &outside, true, false);
    compile({{kEnvelope, kOutside}, {kKey, kOutside}});
    *tone.modulationValue(0) = 0.5f;
    *tone.modulationValue(1) = 1.0f;
    key = 0.25f;
    tone.applyModulation();
    EXPECT_FLOAT_EQ(outside, 2.25f);  // the key, at block rate
    envelope = 0.5f;
    tone.tickModulation();
    // Starts from 2.25, the value after the block-rate key, and adds 0.5 * 0.5.
    EXPECT_FLOAT_EQ(outside, 2.5f);
    tone.tickModulation();
    EXPECT_FLOAT_EQ(outside, 2.5f);
    envelope = -1.0f;
    tone.tickModulation();
    // Again from 2.25, now with -1 * 0.5. Starting from the original 2 would lose the key's share
    // and give 1.5.
    EXPECT_FLOAT_EQ(outside, 1.75f);
}

TEST_F(MatrixTest, NoMatrixRowCompilesNothing) {
    compile({{kKey, kPitch}});
    ASSERT_EQ(tone.listLength(kB, kAdd), 1);
    tone.useMatrixRow(&part, 7);  // a row the set does not have
    // Compiling without a row has to empty the lists of the previous compile, although row 0 of
    // the part still holds its route.
    tone.compile();
    EXPECT_EQ(tone.listLength(kB, kAdd), 0);
    EXPECT_FALSE(tone.isRouteActive(0, 1, 9, 8, 40, 0, 4));
}

// One smoothing step per 64 samples (every eighth tick, starting with the
// first) and one controller-state step per 64 samples (after the eighth tick).
TEST(ToneTest, ControlTickSmoothsPressureAndStepsTheLayerEvery64Samples) {
    TestTone tone;
    CountingLayer layer;
    tone.useLayer(&layer, 7);
    tone.setSampleRate(44100.0f);
    const float k = 1400.0f / 44100.0f;
    tone.setChannelPressure(0.75f);
    tone.setPolyPressure(0.25f);
    // The two pressures add up, and the sum is the target that the smoothed value approaches from
    // 0.
    EXPECT_FLOAT_EQ(tone.totalPressure(), 1.0f);

    for (int tick = 1; tick <= 24; ++tick) {
        tone.controlTick();
        // Rounds up, since a smoothing step falls on the first of eight ticks: ticks 1 to 8 give
        // one step and tick 9 the second.
        const int steps = (tick + 7) / 8;
        // Each step closes the fraction k of the remaining gap to 1. After three steps, at tick
        // 24, the value is about 0.092.
        EXPECT_NEAR(tone.smoothedPressure(), 1.0f - std::pow(1.0f - k, static_cast<float>(steps)), 1e-6f) << tick;
        // Rounds down, since the layer is called after the eighth tick: none up to tick 7, one at
        // tick 8, three at tick 24.
        EXPECT_EQ(static_cast<int>(layer.calls.size()), tick / 8) << tick;
        // The counter is in samples, eight for each tick.
        EXPECT_EQ(tone.controlCounter(), tick * 8);
    }
    for (const CountingLayer::Call& call : layer.calls) {
        EXPECT_EQ(call.voiceIndex, 7);
        EXPECT_EQ(call.voice, &tone);
    }
}

TEST(ToneTest, TablesIgnoreSlotsOutsideThemAndNullPointers) {
    Tone_c tone;
    float x = 0.0f;
    // Destinations with nothing registered share one spare cell, so their pointer is not null.
    float* const spare = tone.destination(0);
    ASSERT_NE(spare, nullptr);

    tone.registerDestination(64, &x, true, false);
    tone.registerDestination(-1, &x, true, false);
    tone.registerDestination(5, nullptr, true, false);
    tone.registerSignal(48, &x, true, false);
    // The four calls above must leave the table as it was: indexes 64 and -1 lie outside it, a
    // null pointer does not replace the spare cell, and the last call concerns a signal.
    for (int i = 0; i < Tone_c::kDestinations; ++i) EXPECT_EQ(tone.destination(i), spare) << i;
    // Outside the table the answer is null, not the spare cell; 63 is the last index that can be
    // registered.
    EXPECT_EQ(tone.destination(64), nullptr);
    tone.registerDestination(63, &x, true, false);
    EXPECT_EQ(tone.destination(63), &x);

    EXPECT_EQ(tone.modulationValue(24), nullptr);
    EXPECT_EQ(tone.modulationValue(-1), nullptr);
    // The 24 amounts lie next to each other, so the address of slot 0 plus an index reaches the
    // others.
    EXPECT_EQ(tone.modulationValue(23), tone.modulationValue(0) + 23);
}

}  // namespace
