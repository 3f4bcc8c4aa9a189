/*
 * Checks that three Probe parts under one PartFixture share a parameter set: 70 written to row 2
 * reads back there, row 1 still gives the defined 50, and part 1's counter shows it was notified
 * at least once.
 */
#include <gtest/gtest.h>
#include "support/PartFixture.h"
namespace {
class Probe : public Part_c {
public:
    std::int32_t getTypeId() const override { return typeIdOf("PRB0"); }
    void defineParameters(ParaSet_c** slot, int rows) override {
        if (!beginDefinition(slot, rows, 2)) return;
        Parameter_c* p = set_->row(0);
        defineVersion(p[0]);
        p[1].defineNumber("Amount", "%", 0.0f, 0, 100, 0, 50, 0);
        endDefinition();
    }
    void updateParameters(int reason, int row, int index) override { ++updates; (void)reason; (void)row; (void)index; }
    int updates = 0;
};
}
TEST(PartFixtureTest, SharesOneSetAndAnnounces) {
    PartFixture<Probe, 3> f(48000.0f);
    f.setInt(2, 1, 70);
    EXPECT_EQ(f.part(2).getInt(2, 1), 70);
    EXPECT_EQ(f.part(0).getInt(1, 1), 50);
    EXPECT_GE(f.part(1).updates, 1);
    EXPECT_NEAR(f.part(0).noteFrequency(69.0f), 440.0f, 0.01f);
}
