// The reader's order: lines shown once and in the server's order, gaps asked
// for and waited for a second at most, losses said where they stood, and a
// restart.
#include "client/reading.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Scripted events are fed to a Reading, and what a client would print and ask is compared with
// expected strings. In the table tests run() gives each case a fresh Reading and, after every
// event, drains what was released and then tries one ask, so the expected strings stand in that
// order. Times are nanosecond offsets from START passed in by the test, so no real clock is read.
// The last test leaves run() aside and checks when the reader next wants to be called.
constexpr std::int64_t START = 1000000000000;
constexpr std::int64_t MS = 1000000;

// One step of a case: a line of index n (text t) arrives, the server says
// newest n or n gone, the server restarted, or the clock reaches t alone.
enum class Step { line, newest, gone, restart, tick };
// A restart and a tick leave n at 0, and text has meaning for a line alone. Events in a list are
// applied in list order, and at is handed on as it stands, so a case must keep its times from
// going backwards itself.
struct Event {
    Step step;
    std::uint64_t n;
    const char* text;
    std::int64_t at;  // after START
};

Event line(std::uint64_t n, const char* text, std::int64_t at = 0) { return {Step::line, n, text, at}; }
Event newest(std::uint64_t n, std::int64_t at = 0) { return {Step::newest, n, "", at}; }
Event gone(std::uint64_t n, std::int64_t at = 0) { return {Step::gone, n, "", at}; }
Event restart(std::int64_t at = 0) { return {Step::restart, 0, "", at}; }
Event tick(std::int64_t at) { return {Step::tick, 0, "", at}; }

// What the client shows and asks, as it would: each arrival shown or not,
// then whatever is released, then an ask if one is due.
std::vector<std::string> run(const std::vector<Event>& events)
{
    auto reading = std::make_unique<Reading>();
    std::vector<std::string> out;
    for (const Event& e : events) {
        const std::int64_t now = START + e.at;
        switch (e.step) {
            case Step::line: {
                // A line held behind a gap has none of the three fates below and prints nothing
                // here. It comes out of the draining loop once the gap before it is filled or
                // given up.
                const Arrival fate = reading_arrived(reading.get(), e.n, e.text, now);
                if (fate == Arrival::show) out.push_back(e.text);
                if (fate == Arrival::duplicate) out.push_back("(duplicate)");
                if (fate == Arrival::beyond) out.push_back("(beyond)");
                break;
            }
            case Step::newest:
                reading_newest(reading.get(), e.n, now);
                break;
            case Step::gone:
                reading_gone(reading.get(), e.n);
                break;
            case Step::restart:
                reading_restart(reading.get());
                break;
            // Nothing is told to the reader, but the loop and the ask below run with the later
            // now, which is what lets a gap expire or an ask go again.
            case Step::tick:
                break;
        }
        // One event can release several outputs, so this runs until there is none: with 0 and 2
        // in, the arrival of 1 shows "b" at once and "c" comes from here.
        for (ReadingOut o = reading_next(reading.get(), now); o.show != ReadingShow::none;
             o = reading_next(reading.get(), now)) {
            char notice[80];
            // The notice is built from the length returned, so it needs no terminator in the
            // buffer.
            out.push_back(o.show == ReadingShow::line
                              ? std::string(o.text)
                              : std::string(notice, reading_lost_notice(o.lost, o.why, notice, sizeof notice)));
        }
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        // At most one ask is made per event, so a case that wants a repeated ask needs another
        // event at a later time.
        if (reading_ask(reading.get(), now, &from, &to)) {
            out.push_back("ask " + std::to_string(from) + "-" + std::to_string(to));
        }
    }
    return out;
}

TEST(Reading, EachLineIsShownOnceInTheServersOrderAndAGapIsAskedForAtOnce)
{
    const struct {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> shown;
    } cases[] = {
        {"in order", {line(0, "a"), line(1, "b"), line(2, "c")}, {"a", "b", "c"}},
        {"duplicates dropped, shown or held",
         {line(0, "a"), line(0, "a"), line(2, "c"), line(2, "c"), line(1, "b")},
         {"a", "(duplicate)", "ask 1-2", "(duplicate)", "b", "c"}},
        {"a gap repaired", {line(0, "a"), line(3, "d"), line(1, "b"), line(2, "c")}, {"a", "ask 1-3", "b", "c", "d"}},
        {"the first line late", {line(1, "b"), line(0, "a")}, {"ask 0-1", "a", "b"}},
        {"a second gap asked for at once, with the first",
         {line(0, "a"), line(2, "c"), line(4, "e", 10 * MS), line(1, "b", 20 * MS), line(3, "d", 30 * MS)},
         {"a", "ask 1-2", "ask 1-4", "b", "c", "d", "e"}},
        {"a line held behind the gap asks nothing new",
         {line(0, "a"), line(2, "c"), line(3, "d", 10 * MS), line(1, "b", 20 * MS)},
         {"a", "ask 1-2", "b", "c", "d"}},
        {"a lost last line, told by the newest",
         {line(0, "a"), newest(2, 200 * MS), line(1, "b", 210 * MS)},
         {"a", "ask 1-2", "b"}},
        {"a newest with nothing new", {line(0, "a"), line(1, "b"), newest(2, 200 * MS), tick(2000 * MS)}, {"a", "b"}},
        {"too far ahead to hold: asked for with the gap",
         {line(0, "a"), line(HELD_LINES + 1, "far")},
         {"a", "(beyond)", "ask 1-" + std::to_string(HELD_LINES + 2)}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.events), c.shown) << c.what;
}

TEST(Reading, AGapIsAskedForAgainWithinItsSecondThenSaidLostWhereItStood)
{
    // In the first case asks go at 0, at one, two and three times ASK_AGAIN_NS, and at GAP_WAIT_NS
    // - 1, five in all; one nanosecond later the gap is given up and its late line counts as a
    // duplicate. In the second, the arrival of 2 shrinks the range to 1-2 but does not prolong the
    // wait, which still ends GAP_WAIT_NS after the gap opened.
    const struct {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> shown;
    } cases[] = {
        {"every ask lost",
         {line(0, "a"), line(3, "d"), line(4, "e"), tick(ASK_AGAIN_NS - 1), tick(ASK_AGAIN_NS), tick(2 * ASK_AGAIN_NS),
          tick(3 * ASK_AGAIN_NS), tick(GAP_WAIT_NS - 1), tick(GAP_WAIT_NS), line(1, "b", GAP_WAIT_NS + 1)},
         {"a", "ask 1-3", "ask 1-3", "ask 1-3", "ask 1-3", "ask 1-3", "[-] 2 lines lost", "d", "e", "(duplicate)"}},
        {"one of two repaired late",
         {line(0, "a"), line(3, "d"), line(2, "c", 300 * MS), tick(GAP_WAIT_NS)},
         {"a", "ask 1-3", "ask 1-2", "[-] 1 line lost", "c", "d"}},
        {"a lost last line never repaired",
         {line(0, "a"), newest(2), tick(GAP_WAIT_NS)},
         {"a", "ask 1-2", "[-] 1 line lost"}},
        {"the server no longer holds some",
         {line(0, "a"), line(4, "e"), gone(2, 5 * MS), line(3, "d", 6 * MS)},
         {"a", "ask 1-4", "[-] 2 lines lost: the server no longer holds them", "d", "e"}},
        {"gone around a held line",
         {line(0, "a"), line(2, "c"), line(4, "e"), gone(2, 5 * MS)},
         {"a", "ask 1-2", "ask 1-4", "[-] 1 line lost: the server no longer holds it", "c",
          "[-] 1 line lost: the server no longer holds it", "e"}},
        {"a restart: the gap said lost, the held shown, then a new session from 0",
         {line(0, "a"), line(2, "c"), restart(5 * MS), line(0, "x", 6 * MS), line(1, "y", 7 * MS)},
         {"a", "ask 1-2", "[-] 1 line lost: the server restarted", "c", "x", "y"}},
        {"a restart with nothing missing", {line(0, "a"), restart(), line(0, "x")}, {"a", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.events), c.shown) << c.what;
}

TEST(Reading, TheNextEventIsTheNextAskOrTheEndOfTheGapsSecond)
{
    auto reading = std::make_unique<Reading>();
    // INT64_MAX stands for nothing to wait for, both before any line and while no line is missing.
    EXPECT_EQ(reading_next_event_ns(*reading), INT64_MAX);
    reading_arrived(reading.get(), 0, "a", START);
    EXPECT_EQ(reading_next_event_ns(*reading), INT64_MAX) << "no gap";
    reading_arrived(reading.get(), 2, "c", START + MS);
    EXPECT_EQ(reading_next_event_ns(*reading), START + MS) << "an ask at once";
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    for (int ask = 1; ask <= 4; ++ask) {
        // Each ask is made exactly when the one before said it would be due: ask 3 goes two
        // intervals after the gap opened.
        const std::int64_t at = START + MS + (ask - 1) * ASK_AGAIN_NS;
        ASSERT_TRUE(reading_ask(reading.get(), at, &from, &to)) << ask;
        EXPECT_EQ(reading_next_event_ns(*reading), at + ASK_AGAIN_NS) << ask;
    }
    EXPECT_FALSE(reading_ask(reading.get(), START + MS + GAP_WAIT_NS, &from, &to)) << "no ask once the second is over";
}

}  // namespace
