/*
 * Feeds controller messages to NRPN_c and checks when they yield a parameter number and value.
 * Controllers 99 and 98 select the high and low part of the number, 6 and 38 carry the coarse and
 * fine data. The fixture moves a manual clock before each message, so the time limit is tested
 * without waiting, and it checks that a message which completes nothing leaves controller and
 * value unchanged.
 */
#include <gtest/gtest.h>

#include "framework/midi/Nrpn.h"
#include "platform/os/Clock.h"

namespace {

struct Message {
    int controller;
    int value;
    std::uint64_t advanceMs;  // clock movement before the message
    bool completes;
    int number;
    int result;
};

class NrpnTest : public ::testing::Test {
protected:
    void run(const std::vector<Message>& messages, int channel = 0) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const Message& m = messages[i];
            clock.advance(m.advanceMs);
            int controller = m.controller, value = m.value;
            EXPECT_EQ(nrpn.process(channel, controller, value), m.completes) << "message " << i;
            if (m.completes) {
                EXPECT_EQ(controller, m.number) << "message " << i;
                EXPECT_EQ(value, m.result) << "message " << i;
            } else {
                EXPECT_EQ(controller, m.controller);
                EXPECT_EQ(value, m.value);
            }
        }
    }

    os::ManualClock clock{100000};
    // Members are built in order, so the manual clock is installed before nrpn exists and removed
    // after it is gone.
    os::ScopedClockSource scoped{clock};
    NRPN_c nrpn;
};

TEST_F(NrpnTest, SelectThenDataEntryGivesNumberAndValue) {
    // The number is 8 * 128 + 0 = 1024.
    run({{99, 8, 0, false, 0, 0}, {98, 0, 10, false, 0, 0}, {6, 100, 10, true, 1024, 100}});
}

TEST_F(NrpnTest, ExpiredSelectBlocksEntriesUntilTheNextSelect) {
    // An entry 1200 ms after the select is too late, one after 999 ms still counts, for number 8 *
    // 128 + 1 = 1025.
    run({{99, 8, 0, false, 0, 0},
         {98, 1, 0, false, 0, 0},
         {6, 0, 1200, false, 0, 0},
         {6, 0, 5000, false, 0, 0},
         {99, 8, 0, false, 0, 0},
         {98, 1, 0, false, 0, 0},
         {6, 3, 999, true, 1025, 3}});
}

TEST_F(NrpnTest, FinePartAddsToTheLastCoarseValue) {
    // The fine part gives 1 * 128 + 5 = 133.
    run({{99, 8, 0, false, 0, 0},
         {98, 2, 0, false, 0, 0},
         {6, 1, 0, true, 1026, 1},
         {38, 5, 60000, true, 1026, 133}});  // no time limit after an entry
}

TEST_F(NrpnTest, EntriesWithoutSelectAndBadChannelsAreIgnored) {
    run({{6, 64, 0, false, 0, 0}});
    for (int channel : {16, -1}) {
        int controller = 99, value = 8;
        EXPECT_FALSE(nrpn.process(channel, controller, value));
    }
    run({{98, 0, 0, false, 0, 0}, {6, 1, 0, false, 0, 0}}, 5);  // no MSB on channel 5 yet
}

}  // namespace
