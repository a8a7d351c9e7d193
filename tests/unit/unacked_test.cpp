// The writer's lines not yet acknowledged: their numbers and order, the
// timeout that sends them again and how it backs off and learns the round
// trip, the user told once, the bound, a new session, and what is let go
// toward a server that does not acknowledge.
#include "client/unacked.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lines are added to an Unacked, sent, acknowledged and left to time out, to check what goes,
// under which number and when. The test helper send() plays the caller: it asks for the next due
// line and reports it sent until none is due. An acknowledgement covers every line up to its
// number, and what remains is sent again after a timeout worked out from measured round trips.
// Times are in nanoseconds and passed in by the test, so expiries can be checked to the
// nanosecond.
constexpr std::int64_t START = 1000000000000;
constexpr std::int64_t MS = 1000000;

std::unique_ptr<Unacked> with_lines(int lines, std::int64_t at = START)
{
    auto unacked = std::make_unique<Unacked>();
    for (int i = 0; i < lines; ++i) unacked_add(unacked.get(), "line " + std::to_string(i), at);
    return unacked;
}

// Sends what is due at now, as the caller would: "number text" each.
std::vector<std::string> send(Unacked* unacked, std::int64_t now)
{
    std::vector<std::string> sent;
    std::uint64_t number = 0;
    // unacked_sent must follow each line before the next is asked for, since it is what records
    // that the line went and when.
    while (const UnackedLine* line = unacked_to_send(unacked, now, &number)) {
        // The text is read with its length, so it need not end in a NUL.
        sent.push_back(std::to_string(number) + " " + std::string(line->text, line->length));
        unacked_sent(unacked, now);
    }
    return sent;
}

using Sent = std::vector<std::string>;

TEST(Unacked, LinesGoInOrderAndAreForgottenOnceAcknowledgedButNeverBeyondWhatWent)
{
    auto unacked = with_lines(3);
    EXPECT_EQ(send(unacked.get(), START), (Sent{"1 line 0", "2 line 1", "3 line 2"}));
    EXPECT_EQ(send(unacked.get(), START), Sent{}) << "each once until the timeout";
    unacked_acked(unacked.get(), 2, START + MS);
    EXPECT_EQ(unacked->count, 1u);
    // Numbers go on from the last one given, not from how many are kept: two are kept now and the
    // new one is 4.
    EXPECT_EQ(unacked_add(unacked.get(), "line 3", START + MS), 4u);
    unacked_acked(unacked.get(), 9, START + 2 * MS);
    EXPECT_EQ(unacked->acked, 3u) << "an acknowledgement beyond what went takes only what went";
    EXPECT_EQ(send(unacked.get(), START + 2 * MS), Sent{"4 line 3"});
    unacked_acked(unacked.get(), 1, START + 3 * MS);
    EXPECT_EQ(unacked->count, 1u) << "an old acknowledgement changes nothing";
}

TEST(Unacked, TheTimeoutSendsEveryKeptLineAgainInOrderAndDoublesUpToItsMost)
{
    // Before any round trip, and after one of 100 ms (a timeout of 300 ms).
    for (const std::int64_t round_trip : {std::int64_t{0}, 100 * MS}) {
        auto unacked = std::make_unique<Unacked>();
        if (round_trip > 0) {
            // This earlier line, sent and acknowledged 100 ms later, gives the measured round
            // trip. It uses up number 1, so "a" and "b" are then 2 and 3.
            unacked_add(unacked.get(), "measured", START - round_trip);
            send(unacked.get(), START - round_trip);
            unacked_acked(unacked.get(), 1, START);
        }
        // The first measurement sets the variance to half the round trip, and the timeout is the
        // smoothed time plus four variances: 100 + 4 * 50 = 300 ms, three times the round trip.
        const std::int64_t first = round_trip == 0 ? FIRST_TIMEOUT_NS : 3 * round_trip;
        const std::uint64_t number = unacked->acked + 1;
        unacked_add(unacked.get(), "a", START);
        unacked_add(unacked.get(), "b", START);
        const Sent both = {std::to_string(number) + " a", std::to_string(number + 1) + " b"};
        send(unacked.get(), START);
        std::int64_t last = START;
        std::int64_t timeout = first;
        for (int expiry = 0; expiry < 7; ++expiry, timeout = std::min(2 * timeout, MOST_TIMEOUT_NS)) {
            EXPECT_EQ(unacked_timeout_ns(*unacked), timeout) << round_trip << " " << expiry;
            // Both lines were kept at START, so both tells fall due at START + TELL_NS. Once told
            // reaches 2, the timeout is the one event left.
            const std::int64_t tell = unacked->told == 2 ? INT64_MAX : START + TELL_NS;
            EXPECT_EQ(unacked_next_event_ns(*unacked), std::min(last + timeout, tell)) << "the timeout, or a tell";
            EXPECT_EQ(send(unacked.get(), last + timeout - 1), Sent{}) << round_trip << " " << expiry;
            last += timeout;
            EXPECT_EQ(send(unacked.get(), last), both) << round_trip << " " << expiry;
            // Tells that are due are used up here with an empty body. Otherwise the next event
            // would stay at START + TELL_NS and the check above would fail on the next round.
            while (unacked_to_tell(unacked.get(), last) != nullptr) {
            }
        }
        unacked_acked(unacked.get(), number, last + MS);
        // The acknowledged line had been sent many times, so it measures nothing, and the timeout
        // falls back to the value it had before doubling.
        EXPECT_EQ(unacked_timeout_ns(*unacked), first) << round_trip << ": a line taken ends the back-off";
        // The timeout runs from when "b" last went, at last, and not from the acknowledgement one
        // millisecond after.
        EXPECT_EQ(send(unacked.get(), last + first), Sent{std::to_string(number + 1) + " b"})
            << round_trip << ": from the first not acknowledged";
    }
}

TEST(Unacked, TheRoundTripIsLearnedFromLinesSentOnce)
{
    // A new round trip counts for an eighth of the smoothed time, and its distance from the old
    // smoothed time for a quarter of the variance. After 40 and 80 ms that is 35 + 10 = 45 and 15
    // + 10 = 25, so the timeout is 45 + 4 * 25 = 145 ms. Steady 40s shrink the variance from 20 to
    // 15 to 11.25. A result that is too small is raised to LEAST_TIMEOUT_NS.
    const struct {
        const char* what;
        std::vector<std::int64_t> round_trips;  // of lines sent once, each acknowledged in turn
        bool sent_twice;                        // one more line, sent again, acknowledged last
        std::int64_t before;                    // a round trip measured before any line, or 0
        std::int64_t smoothed, variance, timeout;
    } cases[] = {
        {"none yet", {}, false, 0, 0, 0, FIRST_TIMEOUT_NS},
        {"one: the round trip and half of it", {40 * MS}, false, 0, 40 * MS, 20 * MS, 120 * MS},
        {"two: smoothed", {40 * MS, 80 * MS}, false, 0, 45 * MS, 25 * MS, 145 * MS},
        {"steady", {40 * MS, 40 * MS, 40 * MS}, false, 0, 40 * MS, 11250000, 85 * MS},
        {"a line sent again measures nothing", {40 * MS}, true, 0, 40 * MS, 20 * MS, 120 * MS},
        {"a loopback's round trip: the least timeout", {MS / 10}, false, 0, MS / 10, MS / 20, LEAST_TIMEOUT_NS},
        {"the proof's, before any line", {}, false, 40 * MS, 40 * MS, 20 * MS, 120 * MS},
        {"the proof's, then a line's", {80 * MS}, false, 40 * MS, 45 * MS, 25 * MS, 145 * MS},
    };
    for (const auto& c : cases) {
        auto unacked = std::make_unique<Unacked>();
        std::int64_t now = START;
        std::uint64_t number = 0;
        // A round trip known from elsewhere counts as the first measurement, so the first line
        // after it is smoothed in and does not start afresh.
        if (c.before > 0) unacked_measured(unacked.get(), c.before);
        for (const std::int64_t round_trip : c.round_trips) {
            number = unacked_add(unacked.get(), "x", now);
            send(unacked.get(), now);
            now += round_trip;
            unacked_acked(unacked.get(), number, now);
        }
        if (c.sent_twice) {
            number = unacked_add(unacked.get(), "again", now);
            send(unacked.get(), now);
            now += unacked_timeout_ns(*unacked);
            send(unacked.get(), now);
            // The acknowledgement could belong to either sending, so neither the 300 ms nor the
            // longer time since the first sending may change the values learned from the 40 ms
            // line.
            unacked_acked(unacked.get(), number, now + 300 * MS);
        }
        EXPECT_EQ(unacked->smoothed_ns, c.smoothed) << c.what;
        EXPECT_EQ(unacked->variance_ns, c.variance) << c.what;
        EXPECT_EQ(unacked_timeout_ns(*unacked), c.timeout) << c.what;
    }
}

TEST(Unacked, ALineLongUnacknowledgedIsToldOnceAndNothingMoreWhenItIsTaken)
{
    auto unacked = with_lines(1);
    unacked_add(unacked.get(), "later", START + 1000 * MS);
    send(unacked.get(), START + 1000 * MS);
    EXPECT_EQ(unacked_to_tell(unacked.get(), START + TELL_NS - 1), nullptr);
    // Both lines went at START + 1000 ms, so their timeout ends before the first tell is due.
    EXPECT_EQ(unacked_next_event_ns(*unacked), START + FIRST_TIMEOUT_NS + 1000 * MS) << "the timeout first";
    const UnackedLine* told = unacked_to_tell(unacked.get(), START + TELL_NS);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(std::string(told->text, told->length), "line 0");
    EXPECT_EQ(unacked_to_tell(unacked.get(), START + TELL_NS), nullptr) << "once";
    // The acknowledgement comes after the tell, and the line leaves without a second word. The
    // line behind it must still be told at its own time.
    unacked_acked(unacked.get(), 1, START + TELL_NS + MS);
    EXPECT_EQ(unacked_to_tell(unacked.get(), START + TELL_NS + 999 * MS), nullptr) << "the taken line is not told";
    told = unacked_to_tell(unacked.get(), START + TELL_NS + 1000 * MS);
    ASSERT_NE(told, nullptr) << "the next, TELL_NS after it was kept";
    EXPECT_EQ(std::string(told->text, told->length), "later");
    unacked_acked(unacked.get(), 2, START + TELL_NS + 1001 * MS);
    EXPECT_EQ(unacked_to_tell(unacked.get(), START + 100 * TELL_NS), nullptr) << "told and taken: nothing more";
}

TEST(Unacked, BeyondTheBoundTheOldestAreGivenUpAndTheRestGoAgainRenumbered)
{
    for (const std::size_t more : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        auto unacked = with_lines(2);
        send(unacked.get(), START);
        unacked_acked(unacked.get(), 1, START + MS);
        // One sent line is still kept, so these additions fill the bound exactly when more is 0
        // and pass it by more otherwise.
        for (std::size_t i = 0; i < UNACKED_LINES - 1 + more; ++i) unacked_add(unacked.get(), "new", START + MS);
        EXPECT_EQ(unacked->count, UNACKED_LINES) << more;
        // Reading the count also clears it, which is why the second call gives 0.
        EXPECT_EQ(unacked_given_up(unacked.get()), more) << more;
        EXPECT_EQ(unacked_given_up(unacked.get()), 0u) << more << ": said once";
        const Sent sent = send(unacked.get(), START + 2 * MS);
        ASSERT_EQ(sent.size(), more == 0 ? UNACKED_LINES - 1 : UNACKED_LINES) << more;
        // Without a line given up, line 1 went already and waits for its
        // timeout; with one, all go again, renumbered from the acknowledged.
        EXPECT_EQ(sent.front(), more == 0 ? "3 new" : "2 new") << more;
        // The last number is the same in each case. With nothing given up, the new lines follow
        // number 2 and run from 3. Otherwise number 2 is among those given up, and the full
        // UNACKED_LINES are numbered from 2 again, so no number is skipped.
        EXPECT_EQ(sent.back(), std::to_string(UNACKED_LINES + 1) + " new") << more;
    }
}

TEST(Unacked, ANewSessionRenumbersEveryKeptLineFromOneToGoOnceEach)
{
    auto unacked = with_lines(4);
    send(unacked.get(), START);
    unacked_acked(unacked.get(), 2, START + MS);
    // Acknowledged lines are gone for good. The two left, 3 and 4 before, become 1 and 2 and count
    // as not yet sent, so they go at once without waiting for a timeout.
    unacked_new_session(unacked.get());
    EXPECT_EQ(send(unacked.get(), START + 2 * MS), (Sent{"1 line 2", "2 line 3"}));
    EXPECT_EQ(send(unacked.get(), START + 3 * MS), Sent{});
    // Numbering goes on from the renumbered lines, so the new line is 3 and not 5.
    EXPECT_EQ(unacked_add(unacked.get(), "typed", START + 3 * MS), 3u);
    unacked_acked(unacked.get(), 2, START + 4 * MS);
    EXPECT_EQ(send(unacked.get(), START + 4 * MS), Sent{"3 typed"});
}

TEST(Unacked, LinesLetGoAreForgottenWithoutAWordAndTheRestKeepTheirNumbers)
{
    auto unacked = with_lines(2, START);
    unacked_add(unacked.get(), "later", START + 5 * MS);
    unacked_add(unacked.get(), "unsent", START + 5 * MS);
    // The time is set directly so that this line's tell, checked below, falls at a time of its
    // own. It is the fourth line added to a fresh Unacked, hence index 3.
    unacked->lines[3].kept_ns = START + 9 * MS;
    std::uint64_t number = 0;
    // Three of the four lines are sent by hand, since send() would go on until "unsent" had gone
    // too.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(unacked_to_send(unacked.get(), START + 9 * MS, &number)) << i;
        unacked_sent(unacked.get(), START + 9 * MS);
    }
    // The limit itself is not included: the two lines kept at START go, and "later", kept exactly
    // at the limit, stays.
    unacked_let_go(unacked.get(), START + 5 * MS);
    EXPECT_EQ(unacked->count, 2u) << "the two kept before";
    // Even with the largest limit a line that has not been sent stays, and below it goes out under
    // its old number 4.
    unacked_let_go(unacked.get(), INT64_MAX);
    EXPECT_EQ(unacked->count, 1u) << "never one that has not gone";
    EXPECT_FALSE(unacked->measured) << "no round trip from a line let go";
    EXPECT_EQ(unacked_to_tell(unacked.get(), START + TELL_NS + 9 * MS), &unacked->lines[3]);
    EXPECT_EQ(send(unacked.get(), START + 10 * MS), Sent{"4 unsent"});
}

}  // namespace
