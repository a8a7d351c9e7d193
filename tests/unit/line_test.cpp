/*
 * Checks how a name, a time and a message become one line in the plain and the styled form, and
 * that the time text keeps up with the clock. The composing tests share a helper that fits the
 * parts to a buffer and then writes them, and they judge the finished bytes: the exact text, where
 * a cut falls and which part gives way. The clock test keeps one TimeOfDay across a real change of
 * second, so it can take about a second to run.
 */
#include "server/line.hpp"
#include "protocol/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

namespace {

// The parts are fitted and composed with the same form and the same buffer size, since the fitting
// is what makes the composed line fit. The length leaves out the closing NUL, so a full line has
// MESSAGE_SIZE - 1 bytes.
std::string compose(Edition edition, std::string_view name, std::string_view time, std::string_view message)
{
    char line[MESSAGE_SIZE];
    const LineParts parts = fit_line(line_form(edition), {name, time, message}, sizeof line);
    const std::size_t length = compose_line(line_form(edition), parts, line, sizeof line);
    EXPECT_EQ(line[length], '\0');
    return {line, length};
}

TEST(ComposeLine, PlainAndStyledFormsByteForByte)
{
    EXPECT_EQ(compose(Edition::plain, "alice", "14:03:59", "hello"), "alice [14:03:59] : hello");
    EXPECT_EQ(compose(Edition::styled, "alice", "14:03:59", "hello"),
              "\033[0;32malice\033[0;34m [ 14:03:59 ] \033[0m: \033[1;33mhello\033[0m");
    EXPECT_EQ(compose(Edition::plain, "alice", "09:05:07", ""), "alice [09:05:07] : ");
    EXPECT_EQ(compose(Edition::plain, "", "09:05:07", "hi"), " [09:05:07] : hi");
    EXPECT_EQ(compose(Edition::styled, "", "09:05:07", "hi"),
              "\033[0;32m\033[0;34m [ 09:05:07 ] \033[0m: \033[1;33mhi\033[0m");
}

TEST(ComposeLine, ALongLineIsCutInTheMessageAtACharacterBoundary)
{
    const std::string name = "bob";
    // Three-byte characters, so that some cut would land inside one.
    std::string message;
    while (message.size() < 1100) message += "\xE2\x82\xAC";
    for (const Edition edition : {Edition::plain, Edition::styled}) {
        const std::string line = compose(edition, name, "12:00:00", message);
        EXPECT_LE(line.size(), MESSAGE_SIZE - 1);
        // Cutting between three-byte characters leaves at most two bytes unused, hence
        // MESSAGE_SIZE - 1 less 2.
        EXPECT_GE(line.size(), MESSAGE_SIZE - 3);
        // The styled form ends with a four-byte colour reset, which is taken off so that the tail
        // ends in the message.
        const std::string& tail = line_form(edition).after_message.empty() ? line : line.substr(0, line.size() - 4);
        EXPECT_EQ(utf8_cut(tail, tail.size() - 1), tail.size() - 3) << "the last character is whole";
        if (edition == Edition::styled) {
            EXPECT_EQ(line.substr(line.size() - 4), "\033[0m");
        }
        EXPECT_EQ(line.find("bob"), line_form(edition).before_name.size()) << "the name stays whole";
    }
}

TEST(ComposeLine, ANameThatLeavesNoRoomIsCutToo)
{
    std::string name(1023, 'n');
    // The styled form's own bytes come to 45, time included, so 1023 - 45 = 978 are left for the
    // name. The character at 977 and 978 would be split there, so the name stops at 977 and the
    // spare byte goes to the message, as its "l".
    name[977] = '\xC3';  // a two-byte character across the styled form's cut at 978
    name[978] = '\xA9';
    const std::string styled = compose(Edition::styled, name, "12:00:00", "lost");
    EXPECT_EQ(styled.size(), 1023u);
    EXPECT_EQ(styled.substr(977 + 7, 11), "\033[0;34m [ 1") << "the name ends before the split character";
    EXPECT_EQ(styled.substr(styled.size() - 12), "\033[1;33ml\033[0m") << "the message takes the byte left";
    const std::string plain = compose(Edition::plain, name, "12:00:00", "lost");
    EXPECT_EQ(plain.size(), 1023u);
}

TEST(ComposeLine, ClientPiecesAreNeverCut)
{
    // The client keeps name + message within this, so neither server cuts.
    const std::string name(49, 'x');
    const std::string message(MESSAGE_SIZE - 1 - STYLED_LINE_OVERHEAD - name.size(), 'y');
    for (const Edition edition : {Edition::plain, Edition::styled}) {
        const std::string line = compose(edition, name, "23:59:59", message);
        // The message is looked for together with what follows it in the form, so losing even its
        // last byte would fail the check.
        EXPECT_NE(line.find(message + std::string(line_form(edition).after_message)), std::string::npos);
    }
}

// The local time now as "%X" formats it.
std::string formatted_now(std::time_t* second)
{
    *second = std::time(nullptr);
    std::tm local{};
    localtime_r(second, &local);
    char text[TIME_TEXT_SIZE];
    return {text, std::strftime(text, sizeof text, "%X", &local)};
}

TEST(TimeOfDay, IsHoursMinutesSecondsAndNeverStaleAcrossASecond)
{
    TimeOfDay clock;
    const std::string first(time_of_day(&clock));
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << first;
    EXPECT_EQ(first.size(), TIME_TEXT_LENGTH);
    // Across a real second boundary the same clock gives the new second's text.
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (;;) {
        std::time_t before = 0;
        std::time_t after = 0;
        const std::string expected = formatted_now(&before);
        const std::string now(time_of_day(&clock));
        formatted_now(&after);
        // The expected text counts only if the second was the same before and after the clock was
        // read; otherwise both are taken again.
        if (before != after) continue;  // a second passed during the check itself
        EXPECT_EQ(now, expected);
        break;
    }
    EXPECT_NE(std::string(time_of_day(&clock)), first);
}

}  // namespace
