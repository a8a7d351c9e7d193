// The lines kept for repair: their numbers, each slot's indexes, asks
// answered once and never beyond what a slot was sent, what is gone, and
// when a quiet session is told its newest.
#include "server/line_store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The time, in microseconds, at which the helper below delivers its lines; the tests of pauses
// count from it.
constexpr std::int64_t START = 1000000000;

std::unique_ptr<LineStore> fresh() { return std::make_unique<LineStore>(); }

// Stores line i as "line i" and delivers it to each slot of to.
std::uint64_t add(LineStore* store, int i, const std::vector<std::size_t>& to)
{
    const std::string text = "line " + std::to_string(i);
    const std::uint64_t number = store_line(store, text.data(), text.size());
    for (const std::size_t slot : to) store_delivered(store, slot, number, START);
    return number;
}

// k is the slot's own index, counted from 0 over what was delivered to that slot, and not the
// line's number. A line not held becomes a text, so that one comparison covers both cases.
std::string text_of(const LineStore& store, std::size_t slot, std::uint64_t k)
{
    const StoredLine* line = store_slot_line(store, slot, k);
    return line == nullptr ? "(not held)" : std::string(line->datagram, line->size);
}

// An answer copied out of the caller's array: the slot's indexes to send again, and how many of
// those asked for are no longer held.
struct Asked {
    std::vector<std::uint64_t> again;
    std::uint64_t gone;
};

// Asks for the indexes from up to but not including to. The array has 64 places, so room must not
// be more than that.
Asked ask(LineStore* store, std::size_t slot, std::uint64_t from, std::uint64_t to, std::size_t room = 64,
          std::int64_t now_us = 0)
{
    std::uint64_t out[64];
    const RepairAnswer answer = store_ask(store, slot, from, to, out, room, now_us);
    return {{out, out + answer.count}, answer.gone};
}

TEST(LineStore, LinesAreNumberedFromOneAndEachSlotCountsItsOwnDeliveries)
{
    auto store = fresh();
    EXPECT_EQ(add(store.get(), 0, {0, 1}), 1u);
    EXPECT_EQ(add(store.get(), 1, {1}), 2u);
    const std::uint64_t third = store_line(store.get(), "x", 1);
    EXPECT_EQ(third, 3u);
    // store_delivered returns how many lines the slot had before, which is also the index this
    // line gets in it. The same line is index 2 in slot 1 and index 1 in slot 0.
    EXPECT_EQ(store_delivered(store.get(), 1, third, START), 2u) << "the seal's previous: two went to it before";
    EXPECT_EQ(store_delivered(store.get(), 0, third, START), 1u);
    const struct {
        std::size_t slot;
        std::uint64_t k;
        const char* text;
    } cases[] = {
        {0, 0, "line 0"}, {0, 1, "x"}, {0, 2, "(not held)"}, {1, 0, "line 0"},
        {1, 1, "line 1"}, {1, 2, "x"}, {2, 0, "(not held)"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(*store, c.slot, c.k), c.text) << c.slot << " " << c.k;
}

TEST(LineStore, TheOldestGiveWayBeyondTheStoreAndASlotTakenAgainStartsAfresh)
{
    auto store = fresh();
    const int more = 5;
    // Slot 3 gets each line, so its indexes equal i. With five lines too many, 0 to 4 are gone and
    // 5 is the oldest held.
    for (int i = 0; i < static_cast<int>(STORED_LINES) + more; ++i) add(store.get(), i, {3});
    EXPECT_EQ(text_of(*store, 3, more - 1), "(not held)");
    EXPECT_EQ(text_of(*store, 3, more), "line " + std::to_string(more));
    EXPECT_EQ(text_of(*store, 3, STORED_LINES + more - 1), "line " + std::to_string(STORED_LINES + more - 1));
    // The lines are still in the store, but the slot's count starts again from 0, so its old
    // indexes lead nowhere and the next delivery is index 0.
    store_slot_fresh(store.get(), 3);
    EXPECT_EQ(text_of(*store, 3, more), "(not held)");
    EXPECT_EQ(ask(store.get(), 3, 0, 100).again.size(), 0u) << "a newcomer gets none of its slot's past";
    EXPECT_EQ(store_delivered(store.get(), 3, add(store.get(), -1, {}), START), 0u);
}

TEST(LineStore, AnAskIsAnsweredOnceInAWhileAndNeverBeyondWhatTheSlotWasSent)
{
    using K = std::vector<std::uint64_t>;
    // The range is half open: 3 to 6 means 3, 4 and 5. In the last row there is room for four, so
    // the first ask gets 0 to 3. The others must not be marked as answered, since the second ask,
    // made at once, gets 4 to 7.
    const struct {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> asks;  // to slot 0, which was sent 10 lines
        std::size_t room;
        std::int64_t apart_us;  // between the asks
        K last;                 // what the last ask gets
    } cases[] = {
        {"a gap", {{3, 6}}, 64, 0, {3, 4, 5}},
        {"asked beyond what went: only what went", {{8, 1000000}}, 64, 0, {8, 9}},
        {"asked again at once: nothing more", {{3, 6}, {3, 6}}, 64, REPAIR_AGAIN_US - 1, {}},
        {"asked again later, the repair lost: again", {{3, 6}, {3, 6}}, 64, REPAIR_AGAIN_US, {3, 4, 5}},
        {"overlapping asks: each line once", {{3, 6}, {0, 10}}, 64, 0, {0, 1, 2, 6, 7, 8, 9}},
        {"an empty or reversed range", {{6, 6}, {6, 2}}, 64, 0, {}},
        {"beyond the caller's room: the rest on the next ask", {{0, 10}, {0, 10}}, 4, 0, {4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        auto store = fresh();
        for (int i = 0; i < 10; ++i) add(store.get(), i, {0});
        Asked got{};
        std::int64_t now_us = 1000;
        for (const auto& [from, to] : c.asks) {
            // Each ask replaces the answer before it, so only the last one is compared; the clock
            // moves on after each.
            got = ask(store.get(), 0, from, to, c.room, now_us);
            now_us += c.apart_us;
        }
        EXPECT_EQ(got.again, c.last) << c.what;
        EXPECT_EQ(got.gone, 0u) << c.what;
    }
}

TEST(LineStore, AForgerOrAnotherSlotGetsNothingItWasNotSent)
{
    auto store = fresh();
    for (int i = 0; i < 10; ++i) add(store.get(), i, {0});
    add(store.get(), 10, {1});
    EXPECT_EQ(ask(store.get(), 2, 0, UINT64_MAX).again.size(), 0u) << "a slot sent nothing";
    // Slot 1 was sent a single line, so the greatest possible end is cut down to 1. The loop must
    // not run to the end asked for.
    EXPECT_EQ(ask(store.get(), 1, 0, UINT64_MAX).again, std::vector<std::uint64_t>{0});
    EXPECT_EQ(text_of(*store, 1, 0), "line 10") << "its own index 0, not the run's first line";
    EXPECT_EQ(ask(store.get(), 1, 0, UINT64_MAX).again.size(), 0u);
}

TEST(LineStore, WhatIsNoLongerHeldIsCountedGoneOnce)
{
    const struct {
        const char* what;
        std::size_t slot;
        std::uint64_t from, to;
        std::size_t again;
        std::uint64_t gone;
    } cases[] = {
        {"all gone", 0, 0, 100, 0, 100},
        {"part gone", 0, 90, 110, 10, 10},
        {"every other line: half the gone", 1, 40, 60, 10, 10},
    };
    for (const auto& c : cases) {
        // Slot 0 got every line, slot 1 every other one; 100 lines beyond the store.
        auto store = fresh();
        for (int i = 0; i < static_cast<int>(STORED_LINES) + 100; ++i) {
            add(store.get(), i, i % 2 == 0 ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{0});
        }
        const Asked first = ask(store.get(), c.slot, c.from, c.to);
        EXPECT_EQ(first.again.size(), c.again) << c.what;
        EXPECT_EQ(first.gone, c.gone) << c.what;
        // The same range again adds nothing to the count, so a reader that repeats its ask doesn't
        // make the loss look larger.
        EXPECT_EQ(ask(store.get(), c.slot, c.from, c.to).gone, 0u) << c.what << ": counted once";
    }
}

TEST(LineStore, WhatTheSlotsRingForgotIsGoneAndCountedOnce)
{
    auto store = fresh();
    // 30 deliveries more than the slot remembers: indexes 0 to 29 are forgotten, and an ask for 0
    // to 40 finds 30 to 39.
    for (int i = 0; i < static_cast<int>(SLOT_DELIVERIES) + 30; ++i) add(store.get(), i, {0});
    const Asked first = ask(store.get(), 0, 0, 40);
    EXPECT_EQ(first.gone, 30u);
    EXPECT_EQ(first.again.size(), 10u);
    EXPECT_EQ(first.again.front(), 30u);
    EXPECT_EQ(ask(store.get(), 0, 0, 40).gone, 0u);
}

TEST(LineStore, AQuietSessionIsToldItsNewestAfterPausesThatDoubleUntilItsReaderHasAll)
{
    const std::int64_t P = NEWEST_PAUSE_US;
    // The times are counted from the last line and not from the last telling: P, 2P, 4P, 8P and
    // 16P, five in all. In the late row P and 2P have both passed at 5P, and each call takes one
    // of them, so two calls at the same moment are both due.
    const struct {
        const char* what;
        std::vector<std::int64_t> after;  // asked this long after the last line
        std::vector<bool> due;
        std::int64_t answered;  // its reader's empty ask this long after, or -1
    } cases[] = {
        {"not before the pause", {P - 1}, {false}, -1},
        {"at the pause, once", {P, P}, {true, false}, -1},
        {"then after pauses that double, and no more",
         {P, 2 * P - 1, 2 * P, 4 * P, 8 * P, 16 * P, 1000 * P},
         {true, false, true, true, true, true, false},
         -1},
        {"late: once now, and the next when it was due", {5 * P, 5 * P}, {true, true}, -1},
        {"its reader has all: no more", {P, 2 * P, 4 * P}, {true, false, false}, P + 1},
    };
    for (const auto& c : cases) {
        auto store = fresh();
        EXPECT_EQ(store_newest_at_us(*store, 0), INT64_MAX) << c.what << ": sent nothing, nothing to tell";
        add(store.get(), 0, {0});
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            // The ask is made once its time has come. Its range, 1 to 1, is empty: with one line
            // sent, index 1 is the next to come, so the reader lacks nothing and the tellings
            // stop.
            if (c.answered >= 0 && c.after[i] > c.answered) {
                std::uint64_t out[1];
                store_ask(store.get(), 0, 1, 1, out, 1, START + c.answered);
            }
            EXPECT_EQ(store_newest_due(store.get(), 0, START + c.after[i]), c.due[i]) << c.what << " " << i;
        }
        add(store.get(), 1, {0});
        // The new line is delivered at START again, so the next telling is one pause after that,
        // even where the tellings had run out or been stopped.
        EXPECT_EQ(store_newest_at_us(*store, 0), START + P) << c.what << ": a line starts it again";
    }
}

}  // namespace
