/*
 * Checks the text rules under the line editor: where characters and words begin and end, and how a
 * line is laid out on a terminal of a given width. Offsets into the text are in bytes, while drawn
 * positions are rows and columns, so a character's size in one says nothing of its size in the
 * other. The layout cases run through one table that compares the bytes drawn, the place of the
 * cursor and the place where the line ends.
 */
#include "client/line_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string ROCKET = "\xF0\x9F\x9A\x80";  // two columns
const std::string E_ACUTE = "e\xCC\x81";        // a letter and its combining accent

TEST(LineText, CharactersAreWhatAUserSeesAsOne)
{
    // The characters start at bytes 0, 1, 4 and 8, and the text ends at 11: one byte, then three
    // with the accent, four and three.
    const std::string text = "a" + E_ACUTE + ROCKET + "\xE6\xBC\xA2";
    EXPECT_EQ(next_boundary(text, 0), 1u);
    EXPECT_EQ(next_boundary(text, 1), 4u) << "the accent goes with its letter";
    EXPECT_EQ(next_boundary(text, 4), 8u);
    EXPECT_EQ(next_boundary(text, 8), 11u);
    EXPECT_EQ(previous_boundary(text, 11), 8u);
    EXPECT_EQ(previous_boundary(text, 4), 1u);
    EXPECT_EQ(previous_boundary(text, 0), 0u);
}

TEST(LineText, EveryTwoAsciiCharactersAreTwoButCarriageReturnAndLineFeed)
{
    for (int a = 0; a < 0x80; ++a) {
        for (int b = 0; b < 0x80; ++b) {
            // The braces build a string of exactly two characters, so a NUL in either place is
            // tested too.
            const std::string text{static_cast<char>(a), static_cast<char>(b)};
            EXPECT_EQ(next_boundary(text, 0), a == '\r' && b == '\n' ? 2u : 1u) << a << ' ' << b;
        }
    }
}

TEST(LineText, WordsForCtrlWAndForMovingByWord)
{
    // The words start at bytes 0, 5 and 10. From 3, word_end passes the comma and the blank and
    // stops after "two", at 8.
    const std::string text = "one, two  three";
    EXPECT_EQ(blank_separated_word_start(text, text.size()), 10u);
    EXPECT_EQ(blank_separated_word_start(text, 10), 5u) << "blanks before the cursor are taken with the word";
    EXPECT_EQ(word_start(text, 8), 5u);
    EXPECT_EQ(word_start(text, 5), 0u) << "punctuation is no word";
    EXPECT_EQ(word_end(text, 0), 3u);
    EXPECT_EQ(word_end(text, 3), 8u);
}

struct DrawCase {
    const char* what;
    std::string text;
    std::size_t cursor;
    int start_column;
    int columns;
    std::string drawn;
    Position at_cursor;
    Position end;
};

TEST(LineText, TheLineIsDrawnAsTheTerminalWillPlaceIt)
{
    // A line that exactly fills its last row is followed by CR LF, because a terminal holds its
    // cursor at the margin until more is written; the end is then {1, 0}. Tabs are drawn as blanks
    // up to the next multiple of eight or the margin: from column 9 of 12 that is three blanks.
    const DrawCase cases[] = {
        {"fits", "hello", 2, 0, 10, "hello", {0, 2}, {0, 5}},
        {"after a prompt", "hi", 2, 8, 20, "hi", {0, 10}, {0, 10}},
        {"wraps", "0123456789ab", 11, 0, 10, "0123456789ab", {1, 1}, {1, 2}},
        {"ends at the margin", "0123456789", 10, 0, 10, "0123456789\r\n", {1, 0}, {1, 0}},
        {"a wide character too wide for the last column",
         "123456789" + ROCKET + "x",
         9,
         0,
         10,
         "123456789" + ROCKET + "x",
         {1, 0},
         {1, 3}},
        {"a wide character filling the last two columns",
         "12345678" + ROCKET,
         8,
         0,
         10,
         "12345678" + ROCKET + "\r\n",
         {0, 8},
         {1, 0}},
        {"a tab to the next stop", "a\tb", 2, 0, 20, "a       b", {0, 8}, {0, 9}},
        {"a tab after a prompt", "\tb", 1, 8, 20, "        b", {0, 16}, {0, 17}},
        {"a tab cut at the margin", "123456789\t", 10, 0, 12, "123456789   \r\n", {1, 0}, {1, 0}},
        {"a tab at the margin wraps first", "0123456789\tb", 11, 0, 10, "0123456789        b", {1, 8}, {1, 9}},
        {"a combining accent takes no column", E_ACUTE + "x", 3, 0, 10, E_ACUTE + "x", {0, 1}, {0, 2}},
        {"unprintable as ?", "a\xC2\x85z\xF4\x8F\xBF\xBF", 3, 0, 10, "a?z?", {0, 2}, {0, 4}},
    };
    for (const DrawCase& c : cases) {
        char out[256];
        const Drawn drawn = draw_line(c.text, c.cursor, c.start_column, c.columns, out, sizeof out);
        EXPECT_EQ(std::string(out, drawn.length), c.drawn) << c.what;
        EXPECT_EQ(drawn.cursor.row, c.at_cursor.row) << c.what;
        EXPECT_EQ(drawn.cursor.column, c.at_cursor.column) << c.what;
        EXPECT_EQ(drawn.end.row, c.end.row) << c.what;
        EXPECT_EQ(drawn.end.column, c.end.column) << c.what;
    }
}

}  // namespace
