// PartBlockPool_c: the part blocks the walks hold, kept once for every
// holder that has the same block for the same set and row, read with the
// list values the walk decoded, and freed with their last holder.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/parts/TypeId.h"
#include "framework/plugin/PartBlockPool.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum Column { kLevel, kWave, kColumns };

void define(ParaSet_c& set) {
    Parameter_c* p = set.row(0);
    p[kLevel].defineNumber("Level", "", 0.0f, 0, 100, 0, 50, 0);
    p[kWave].defineList("Wave", "", 0, 2, 8, 0, "Sine    Saw     Square  ", nullptr);
    set.finishDefinition();
}

// The row's part block with the level and wave given.
Bytes blockOf(ParaSet_c& set, int level, const char* wave) {
    set.setValue(0, kLevel, level);
    set.setText(0, kWave, wave);
    Bytes bytes(static_cast<std::size_t>(set.chunkSize(0)));
    set.writeChunk(bytes.data(), static_cast<int>(bytes.size()), 0);
    return bytes;
}

struct PartBlockPoolTest : ::testing::Test {
    PartBlockPoolTest() {
        define(set);
        define(other);
        saw = blockOf(set, 70, "Saw");
        square = blockOf(set, 70, "Square");
    }
    ParaSet_c set{typeIdOf("TEST"), 4, kColumns};
    ParaSet_c other{typeIdOf("TEST"), 4, kColumns};
    Bytes saw, square;
    PartBlockPool_c pool;
};

TEST_F(PartBlockPoolTest, OnlyTheSameBlockForTheSameSetAndRowIsKeptOnce) {
    const std::vector<int> sawLists{1};
    struct Case {
        const char* what;
        ParaSet_c* set;
        int row;
        const Bytes* bytes;
        std::vector<int> lists;
        std::size_t kept;
    };
    const Case cases[] = {
        {"the same block", &set, 2, &saw, {1}, 1},    {"another row", &set, 3, &saw, {1}, 2},
        {"another set", &other, 2, &saw, {1}, 2},     {"other bytes", &set, 2, &square, {2}, 2},
        {"other list values", &set, 2, &saw, {0}, 2},
    };
    for (const Case& c : cases) {
        PartBlockList first, second;
        ASSERT_TRUE(first.add(pool, &set, 2, saw.data(), static_cast<int>(saw.size()), sawLists));
        ASSERT_TRUE(second.add(pool, c.set, c.row, c.bytes->data(), static_cast<int>(c.bytes->size()), c.lists));
        EXPECT_EQ(pool.blockCount(), c.kept) << c.what;
        EXPECT_EQ(&first[0] == &second[0], c.kept == 1) << c.what;
        // Whichever is kept holds what it was given.
        EXPECT_EQ(second[0].set(), c.set) << c.what;
        EXPECT_EQ(second[0].row(), c.row) << c.what;
        EXPECT_EQ(Bytes(second[0].data(), second[0].data() + second[0].size()), *c.bytes) << c.what;
        EXPECT_EQ(std::vector<int>(second[0].lists(), second[0].lists() + second[0].listCount()), c.lists) << c.what;
    }
    EXPECT_EQ(pool.blockCount(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
}

TEST_F(PartBlockPoolTest, ABlockLivesAsLongAsItsLastHolder) {
    PartBlockList first;
    ASSERT_TRUE(first.add(pool, &set, 1, saw.data(), static_cast<int>(saw.size()), {1}));
    {
        PartBlockList second;
        ASSERT_TRUE(second.add(pool, &set, 1, saw.data(), static_cast<int>(saw.size()), {1}));
        // A list moved on holds the block in its place; the emptied one gives nothing back.
        PartBlockList moved(std::move(second));
        second.clear();
        EXPECT_EQ(pool.blockCount(), 1u);
        first.clear();
        ASSERT_EQ(pool.blockCount(), 1u);
        moved[0].read();
        EXPECT_EQ(set.getValue(1, kLevel), 70);
    }
    EXPECT_EQ(pool.blockCount(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
}

// The read takes the list values the walk decoded, not the names in the
// bytes, and leaves the other rows alone.
TEST_F(PartBlockPoolTest, AKeptBlockIsReadWithItsDecodedListValues) {
    PartBlockList list;
    ASSERT_TRUE(list.add(pool, &set, 3, saw.data(), static_cast<int>(saw.size()), {2}));
    set.setValue(3, kLevel, 10);
    set.setValue(1, kLevel, 10);
    list[0].read();
    EXPECT_EQ(set.getValue(3, kLevel), 70);
    EXPECT_EQ(set.getValue(3, kWave), 2);
    EXPECT_EQ(set.getValue(1, kLevel), 10);
}

// A read over the defaults leaves a row that still holds what the same
// block left there as it is; any change to the row since, through whatever
// way a parameter is written, makes it read again, so that the row always
// ends as a reset followed by the read would leave it.
TEST(PartBlockRead, ARowIsReadAgainAfterAnyChangeSinceTheSameBlockWasRead) {
    enum { kLevel, kWave, kName, kCurve, kCount };
    const auto define = [](ParaSet_c& set) {
        Parameter_c* p = set.row(0);
        p[kLevel].defineNumber("Level", "", 0.0f, 0, 100, 0, 50, 0);
        p[kWave].defineList("Wave", "", 0, 2, 8, 0, "Sine    Saw     Square  ", nullptr);
        p[kName].defineText("Name", false, false, "init");
        p[kCurve].defineFloatArray("Curve", 3);
        set.finishDefinition();
    };
    const auto state = [](ParaSet_c& set, int row) {
        std::string out;
        for (int i = 0; i < kCount; ++i) {
            const Parameter_c* p = set.parameter(row, i);
            out += std::to_string(p->intValue()) + "/" + std::to_string(p->normalized()) + "'" +
                   std::string(p->textView()) + "'";
            for (int k = 0; k < p->floatCount(); ++k) out += "," + std::to_string(p->getFloatAt(k));
            out += " ";
        }
        return out;
    };
    ParaSet_c source(typeIdOf("TEST"), 1, kCount);
    define(source);
    source.setValue(0, kLevel, 70);
    source.setText(0, kWave, "Saw");
    source.setText(0, kName, "glass");
    source.parameter(0, kCurve)->setFloatAt(1, 0.25f);
    Bytes bytes(static_cast<std::size_t>(source.chunkSize(0)));
    source.writeChunk(bytes.data(), static_cast<int>(bytes.size()), 0);

    struct Case {
        const char* what;
        std::function<void(ParaSet_c&, Parameter_c*)> write;  // on row 2; the row's parameters
    };
    const Case cases[] = {
        {"nothing", [](ParaSet_c&, Parameter_c*) {}},
        {"a value written back unchanged", [](ParaSet_c& set, Parameter_c*) { set.setValue(2, kLevel, 70); }},
        {"a value", [](ParaSet_c& set, Parameter_c*) { set.setValue(2, kLevel, 3); }},
        {"a normalized value", [](ParaSet_c& set, Parameter_c*) { set.setNormalized(2, kLevel, 1.0f); }},
        {"a list by name", [](ParaSet_c& set, Parameter_c*) { set.setText(2, kWave, "Square"); }},
        {"a text", [](ParaSet_c& set, Parameter_c*) { set.setText(2, kName, "other"); }},
        {"a float", [](ParaSet_c&, Parameter_c* p) { p[kCurve].setFloatAt(0, 9.0f); }},
        {"floats through their pointer", [](ParaSet_c&, Parameter_c* p) { p[kCurve].data()[2] = 5.0f; }},
        {"a value through a kept pointer", [](ParaSet_c&, Parameter_c* p) { p[kLevel].addValue(-7); }},
        {"a switch-like write", [](ParaSet_c&, Parameter_c* p) { p[kWave].setSwitch(false); }},
        {"the range", [](ParaSet_c&, Parameter_c* p) { p[kLevel].setMaximum(60); }},
        {"the whole row reset", [](ParaSet_c& set, Parameter_c*) { set.resetRow(2); }},
        {"a copy of another row", [](ParaSet_c& set, Parameter_c* p) { p[kName] = *set.parameter(0, kName); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParaSet_c set(typeIdOf("TEST"), 4, kCount), reference(typeIdOf("TEST"), 4, kCount);
        define(set);
        define(reference);
        PartBlockPool_c pool;
        PartBlockList list;
        std::vector<int> lists;
        ASSERT_TRUE(set.decodeLists(bytes.data(), static_cast<int>(bytes.size()), 2, lists));
        ASSERT_TRUE(list.add(pool, &set, 2, bytes.data(), static_cast<int>(bytes.size()), lists));
        EXPECT_TRUE(list[0].read(true));
        const std::string read = state(set, 2);
        EXPECT_FALSE(list[0].read(true)) << "a row that holds the block's read is left as it is";
        EXPECT_EQ(state(set, 2), read);
        c.write(set, set.row(2));
        c.write(reference, reference.row(2));
        if (std::string(c.what) == "nothing")
            EXPECT_FALSE(list[0].read(true));
        else
            list[0].read(true);
        // What a reset followed by the read leaves, on a set with the same history.
        reference.resetRow(2);
        reference.readCheckedChunk(bytes.data(), static_cast<int>(bytes.size()), 2, lists.data(),
                                   static_cast<int>(lists.size()));
        EXPECT_EQ(state(set, 2), state(reference, 2));
    }
}

// A block made where a freed one was is read, never taken for the freed one.
TEST_F(PartBlockPoolTest, ABlockMadeAfterAFreedOneIsNeverTakenForIt) {
    for (int round = 0; round < 8; ++round) {
        const Bytes& bytes = round % 2 ? square : saw;
        const int wave = round % 2 ? 2 : 1;
        PartBlockList list;
        ASSERT_TRUE(list.add(pool, &set, 1, bytes.data(), static_cast<int>(bytes.size()), {wave}));
        list[0].read(true);
        EXPECT_EQ(set.getValue(1, kWave), wave) << "round " << round;
    }
}

}  // namespace
