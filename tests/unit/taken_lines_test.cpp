// A writer's numbered lines: which are taken, which are duplicates or early,
// and when a bare acknowledgement goes.
#include "server/taken_lines.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A writer's line numbers are judged one after another by a TakenLines, and the time at which a
// bare acknowledgement falls due is checked. taken_judge both decides a line's fate and makes an
// acknowledgement owed, and taken_told clears that debt. Times are in microseconds and passed in
// by the test.
constexpr std::int64_t START = 1000000000;

TEST(TakenLines, EachLineIsTakenOnceAndInTheWritersOrder)
{
    using L = LineTaken;
    // Numbers start at 1, and 0 marks a line without one. An early line is not kept: after 1, 3, 4
    // and 2, taken stands at 2, and 3 and 4 must come again to be taken. An unnumbered line leaves
    // the count alone, so 2 is still next after 1 and 0.
    const struct {
        const char* what;
        std::vector<std::uint64_t> numbers;
        std::vector<LineTaken> fates;
        std::uint64_t taken;
    } cases[] = {
        {"in order", {1, 2, 3}, {L::take, L::take, L::take}, 3},
        {"one sent again after its acknowledgement was lost",
         {1, 2, 2, 1},
         {L::take, L::take, L::duplicate, L::duplicate},
         2},
        {"one lost: those after it wait for it, sent again in order",
         {1, 3, 4, 2, 3, 4},
         {L::take, L::early, L::early, L::take, L::take, L::take},
         4},
        {"the first lost", {2, 1, 2}, {L::early, L::take, L::take}, 2},
        {"a client of another make numbers nothing", {0, 0}, {L::unnumbered, L::unnumbered}, 0},
        {"unnumbered between numbered ones", {1, 0, 2}, {L::take, L::unnumbered, L::take}, 2},
    };
    for (const auto& c : cases) {
        TakenLines lines{};
        for (std::size_t i = 0; i < c.numbers.size(); ++i) {
            EXPECT_EQ(taken_judge(&lines, c.numbers[i], START), c.fates[i]) << c.what << " " << i;
        }
        EXPECT_EQ(lines.taken, c.taken) << c.what;
    }
}

// A numbered line heard, or a datagram that carried acked toward the writer.
enum class Event { line, told };

TEST(TakenLines, ABareAcknowledgementWaitsItsDelayForACarrier)
{
    constexpr std::int64_t D = ACK_DELAY_US;
    const struct {
        const char* what;
        // The delay runs from the first line not yet told, so later lines of a burst do not push
        // it back. Once told, the next line starts a delay of its own: heard at D + 100, it is due
        // at 2 * D + 100.
        std::vector<std::pair<Event, std::int64_t>> events;  // at these times after START
        std::int64_t due;                                    // after START, or INT64_MAX
    } cases[] = {
        {"none heard, none owed", {}, INT64_MAX},
        {"one line: after the delay", {{Event::line, 0}}, D},
        {"a burst: one acknowledgement, the delay after the first",
         {{Event::line, 0}, {Event::line, 1000}, {Event::line, 2000}},
         D},
        {"carried by another datagram: none owed", {{Event::line, 0}, {Event::told, 500}}, INT64_MAX},
        {"a line just after a told one: its own delay",
         {{Event::line, 0}, {Event::told, D}, {Event::line, D + 100}},
         2 * D + 100},
        {"a line long after: its own delay", {{Event::line, 0}, {Event::told, D}, {Event::line, 50 * D}}, 51 * D},
    };
    for (const auto& c : cases) {
        TakenLines lines{};
        std::uint64_t number = 0;
        for (const auto& [event, at] : c.events) {
            if (event == Event::line) {
                // Counting up from 1 makes every line here the next in order, so the due time is
                // tested without duplicates or early lines.
                taken_judge(&lines, ++number, START + at);
            } else {
                taken_told(&lines);
            }
        }
        // INT64_MAX is kept apart because adding START to it would overflow.
        EXPECT_EQ(taken_ack_at_us(lines), c.due == INT64_MAX ? INT64_MAX : START + c.due) << c.what;
    }
}

TEST(TakenLines, ADuplicateOrAnEarlyLineHasTheAcknowledgementGoAgain)
{
    for (const std::uint64_t number : {1, 3}) {
        TakenLines lines{};
        taken_judge(&lines, 1, START);
        taken_told(&lines);
        EXPECT_EQ(taken_ack_at_us(lines), INT64_MAX);
        taken_judge(&lines, number, START + 5 * ACK_DELAY_US);
        // Heard at 5 delays after START, the line makes the acknowledgement due at 6, the same
        // wait as for a line that is taken.
        EXPECT_EQ(taken_ack_at_us(lines), START + 6 * ACK_DELAY_US) << number;
    }
}

}  // namespace
