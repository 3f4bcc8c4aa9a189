// PartBlockPool_c: the part blocks the walks hold, kept once for every
// holder that has the same block for the same set and row, read with the
// list values the walk decoded, and freed with their last holder.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
