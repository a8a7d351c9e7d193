// A line of the client's own log: the local date and time, then the line as
// shown without its colours, one line each.
#include "client/own_log.hpp"
#include "protocol/protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Composes log lines from a hand-made std::tm and compares them byte for byte. compose_log_line
// writes into the caller's buffer and returns the length used, or 0 where the line might not fit.
std::tm at(int year, int month, int day, int hour, int minute, int second)
{
    std::tm when{};
    when.tm_year = year - 1900;
    // std::tm counts months from 0 and years from 1900, so December 2026 is stored as 11 and 126.
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    return when;
}

// Shrinks the buffer to the returned length, so a return of 0 reads as an empty string in the
// checks.
std::string log_line(const std::tm& when, const std::string& shown, std::size_t capacity = LOG_LINE_SIZE)
{
    std::string out(capacity, '\0');
    out.resize(compose_log_line(when, shown, out.data(), capacity));
    return out;
}

TEST(OwnLogLine, IsTheDateAndTimeThenTheLineWithoutItsColours)
{
    const std::tm noon = at(2026, 12, 20, 12, 0, 0);
    // MESSAGE_SIZE + 1 bytes, with the two-byte character starting on the last byte that fits. The
    // cut must drop it whole, as half of it would be invalid UTF-8.
    const std::string long_line = std::string(MESSAGE_SIZE - 1, 'a') + "\xC3\xA9";
    const struct {
        const char* what;
        std::tm when;
        std::string shown;
        std::string logged;
    } cases[] = {
        {"a plain line", at(2026, 12, 20, 14, 3, 7), "bob [ 14:03:07 ]: hi",
         "2026-12-20 14:03:07 bob [ 14:03:07 ]: hi\n"},
        {"every field padded to its width", at(2027, 1, 4, 7, 5, 9), "x", "2027-01-04 07:05:09 x\n"},
        {"the styled line's colours left out", noon,
         std::string(SGR_GREEN) + "alice" + SGR_BLUE + " [ 12:00:00 ] " + SGR_RESET + ": " + SGR_BOLD_YELLOW + "hi" +
             SGR_RESET,
         "2026-12-20 12:00:00 alice [ 12:00:00 ] : hi\n"},
        {"a sender's colours and a reset left out", noon, "\033[31mred\033[0m and \033[1;38;5;200mpink\033[m",
         "2026-12-20 12:00:00 red and pink\n"},
        {"mention marks left out", noon, "bob: \033[7malice\033[27m, look", "2026-12-20 12:00:00 bob: alice, look\n"},
        {"a tab and a shown control stay", noon, "a\tb?c", "2026-12-20 12:00:00 a\tb?c\n"},
        {"an empty line", noon, "", "2026-12-20 12:00:00 \n"},
        {"a line longer than a datagram cut before the character that crosses it", noon, long_line,
         "2026-12-20 12:00:00 " + std::string(MESSAGE_SIZE - 1, 'a') + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_line(c.when, c.shown), c.logged) << c.what;
}

TEST(OwnLogLine, IsNothingWhereItMightNotFit)
{
    const std::tm noon = at(2026, 12, 20, 12, 0, 0);
    // The capacity is held against the longest possible line and not this one, which would need
    // just 23 bytes.
    EXPECT_EQ(log_line(noon, "hi", LOG_LINE_SIZE - 1), "") << "room for less than the longest line";
    // A fifth digit would shift the fixed columns, so nothing is written at all.
    EXPECT_EQ(log_line(at(12026, 1, 1, 0, 0, 0), "hi"), "") << "a year of five digits";
}

}  // namespace
