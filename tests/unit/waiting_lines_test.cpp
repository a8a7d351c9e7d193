// Received lines that wait to be shown: the queue's cap and its notice, and
// when its first line asks a width or is shown without one.
#include "client/waiting_lines.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Lines are put in a WaitingLines queue to check how many it keeps, what it says of those dropped,
// and when its first line may be shown. waiting_first decides what to do with the first line, the
// caller answers with waiting_shown or waiting_probed, and waiting_due_ns says when to look again.
// Times are in nanoseconds and passed in by the test.
constexpr std::int64_t START = 1000000000000;
constexpr std::int64_t MS = 1000000;

// A flag: a pair of regional indicators, a character terminals disagree on.
std::string flag(int i)
{
    std::string f;
    // The last byte runs from 0xA6 for A to 0xBF for Z, so flag(1) is the pair A and B. i must
    // stay below 26 * 26 for both letters to be in range.
    for (const int letter : {i / 26, i % 26}) f += "\xF0\x9F\x87" + std::string(1, static_cast<char>(0xA6 + letter));
    return f;
}

std::string notice(WaitingLines* lines)
{
    char out[96];
    // A returned length of 0 gives an empty string, which the tests read as no notice.
    return {out, waiting_dropped_notice(lines, out, sizeof out)};
}

std::string first(WaitingLines* lines)
{
    std::size_t length = 0;
    // The call fills in length, so it has to come before the string is built from the two.
    const char* text = waiting_first_text(lines, &length);
    return {text, length};
}

TEST(WaitingLines, TheOldestGiveWayBeyondTheCapAndTheirCountIsSaidOnceAllHaveGone)
{
    // The sizes lie on both sides of the cap: two that drop nothing, then one and five lines too
    // many.
    for (const std::size_t added : {LINES_WAITING - 1, LINES_WAITING, LINES_WAITING + 1, LINES_WAITING + 5}) {
        auto lines = std::make_unique<WaitingLines>();
        for (std::size_t i = 0; i < added; ++i) waiting_add(lines.get(), "line " + std::to_string(i), START);
        const std::size_t given_up = added > LINES_WAITING ? added - LINES_WAITING : 0;
        EXPECT_EQ(lines->count, added - given_up) << added;
        EXPECT_EQ(first(lines.get()), "line " + std::to_string(given_up)) << added << ": the oldest gave way";
        EXPECT_EQ(notice(lines.get()), "") << added << ": not while lines wait";
        std::size_t shown = 0;
        // These plain lines have no width to learn, so each is shown at once and the loop ends
        // when the queue is empty.
        while (waiting_first(*lines, START, START) == FirstLine::show) {
            waiting_shown(lines.get());
            ++shown;
        }
        EXPECT_EQ(shown, added - given_up) << added;
        EXPECT_EQ(waiting_first(*lines, START, START), FirstLine::none);
        EXPECT_EQ(notice(lines.get()), given_up == 0 ? ""
                                                     : "[-] " + std::to_string(given_up) +
                                                           " lines not shown: the terminal was not taking output")
            << added;
        EXPECT_EQ(notice(lines.get()), "") << added << ": said once";
    }
}

TEST(WaitingLines, AFirstLineToLearnAsksOneWidthAtMostAndWaitsAQuarterOfASecondAtMost)
{
    // A flag is probed when next_probe has come and otherwise waits until next_probe or the end of
    // its own wait, whichever is sooner: 100 ms off it is due then, 400 ms off it is due at START
    // + UNCERTAIN_WAIT_NS. INT64_MAX means the line has no time to wait for.
    const struct {
        const char* what;
        std::string text;
        std::int64_t next_probe;  // after the arrival at START
        std::int64_t now;
        bool probed;
        FirstLine first;
        std::int64_t due;
    } cases[] = {
        {"nothing to learn", "bob [12:00:00] : hi", START, START, false, FirstLine::show, INT64_MAX},
        {"a flag, widths may be asked", flag(1), START, START, false, FirstLine::probe, START},
        {"a flag, before widths may be asked", flag(1), START + 100 * MS, START, false, FirstLine::wait,
         START + 100 * MS},
        {"a flag, widths asked again only after the wait", flag(1), START + 400 * MS, START, false, FirstLine::wait,
         START + UNCERTAIN_WAIT_NS},
        {"a flag, past the wait", flag(1), START + 400 * MS, START + UNCERTAIN_WAIT_NS, false, FirstLine::show,
         START + UNCERTAIN_WAIT_NS},
        {"a flag whose width was asked: no second one", flag(1) + flag(2), START, START, true, FirstLine::show,
         INT64_MAX},
    };
    for (const auto& c : cases) {
        auto lines = std::make_unique<WaitingLines>();
        waiting_add(lines.get(), c.text, START);
        // After one probe the line is shown without another, even though its second flag may still
        // be unknown.
        if (c.probed) waiting_probed(lines.get());
        EXPECT_EQ(waiting_first(*lines, c.next_probe, c.now), c.first) << c.what;
        EXPECT_EQ(waiting_due_ns(*lines, c.next_probe), c.due) << c.what;
    }
}

}  // namespace
