// Lines the system dropped: how many before each datagram read, and
// whether while the client was stopped.
#include "client/losses.hpp"

#include <gtest/gtest.h>

namespace {

// Checks how a running 32-bit count of dropped lines is split into what was lost while the client
// was stopped and what was lost otherwise. losses_continued notes the count at a continue, and the
// next losses_heard or losses_drained returns both parts as a Lost and moves the told count up. An
// amount is handed out once, so asking again with the same count gives zeros.
TEST(Losses, EachDatagramTellsTheLinesLostJustBeforeItAndWhetherTheClientWasStopped)
{
    const struct {
        const char* what;
        std::uint32_t told;         // the count as of the last datagram read
        std::uint32_t at_continue;  // the count when the client continued; 0 for never
        std::uint32_t heard;        // the count this datagram came with
        // The part from told up to at_continue. In the wrapping case 0xFFFFFFF0 to 5 is 16 + 5 =
        // 21 in unsigned arithmetic, and 5 to 10 leaves 5 for otherwise.
        std::uint32_t while_stopped;
        std::uint32_t otherwise;
    } cases[] = {
        {"none lost", 5, 0, 5, 0, 0},
        {"lost while running", 0, 0, 10, 0, 10},
        {"lost while stopped", 0, 208, 208, 208, 0},
        {"queued before the loss, read after the continue", 0, 208, 0, 0, 0},
        {"lost while stopped and after", 0, 100, 130, 100, 30},
        {"lost after a stop with no loss", 50, 50, 60, 0, 10},
        {"lost long after a stop that lost some", 208, 208, 218, 0, 10},
        {"the count wraps", 0xFFFFFFF0u, 5, 10, 21, 5},
    };
    for (const auto& c : cases) {
        Losses losses{c.told, 0};
        if (c.at_continue != 0) losses_continued(&losses, c.at_continue);
        const Lost lost = losses_heard(&losses, c.heard);
        EXPECT_EQ(lost.while_stopped, c.while_stopped) << c.what;
        EXPECT_EQ(lost.otherwise, c.otherwise) << c.what;
        const Lost again = losses_heard(&losses, c.heard);
        EXPECT_EQ(again.while_stopped + again.otherwise, 0u) << c.what << ": told once";
    }
}

TEST(Losses, WhatWasLostByTheContinueIsToldOnceTheSocketIsEmpty)
{
    Losses losses{};
    EXPECT_EQ(losses_heard(&losses, 0).while_stopped, 0u) << "queued before the loss";
    losses_continued(&losses, 208);
    EXPECT_TRUE(losses_untold(losses));
    const Lost drained = losses_drained(&losses);
    EXPECT_EQ(drained.while_stopped, 208u);
    EXPECT_EQ(drained.otherwise, 0u);
    EXPECT_FALSE(losses_untold(losses));
    EXPECT_EQ(losses_drained(&losses).while_stopped, 0u) << "told once";
    const Lost next = losses_heard(&losses, 210);
    // The factor keeps the two parts apart in one number: 210 - 208 = 2 lost otherwise gives 2000,
    // while the same 2 put down to the stop would give 2.
    EXPECT_EQ(next.while_stopped + next.otherwise * 1000, 2000u) << "what followed the continue is not the stop's";
}

}  // namespace
