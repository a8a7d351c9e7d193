/*
 * Checks how raw bytes become text that can be sent or shown: cutting to a length without
 * splitting a UTF-8 character, reading a received buffer, replacing control bytes, and filling a
 * datagram to its size. Most checks are tables of inputs with the exact bytes expected. Both
 * control filters run over the same inputs, and in these cases they differ only in that the
 * display filter lets complete colour sequences through. Because that can leave a colour on, it
 * also reports whether one is still set at the end.
 */
#include "protocol/text.hpp"
#include "protocol/protocol.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// max is the most bytes that may be kept, and expected is how many are.
struct CutCase {
    const char* what;
    std::string text;
    std::size_t max;
    std::size_t expected;
};

TEST(Utf8Cut, NeverEndsInsideACharacter)
{
    // A cut moves back when it would fall inside a character: "ab\xC3\xA9" at 3 would keep the
    // lead byte without its second, so 2 are kept. Continuation bytes with no lead byte before
    // them belong to no character, so there the cut stays at max.
    const CutCase cases[] = {
        {"fits", "hello", 5, 5},
        {"ascii", "hello", 3, 3},
        {"before a two-byte character", "ab\xC3\xA9", 3, 2},
        {"after a two-byte character", "ab\xC3\xA9z", 4, 4},
        {"inside a three-byte character, one byte in", "a\xE2\x82\xAC", 2, 1},
        {"inside a three-byte character, two bytes in", "a\xE2\x82\xAC", 3, 1},
        {"inside a four-byte character, three bytes in", "a\xF0\x9F\x98\x80", 4, 1},
        {"at the start of a character", "a\xF0\x9F\x98\x80", 1, 1},
        {"a character cut at zero", "\xE2\x82\xAC", 2, 0},
        {"stray continuation bytes are plain bytes", "ab\x80\x80\x80\x80\x80", 4, 4},
        {"an ASCII byte before a stray continuation", "abc\x80", 3, 3},
        {"other encodings are cut as bytes", "\xA4\xA2\xA4\xA4", 3, 3},
    };
    for (const CutCase& c : cases) EXPECT_EQ(utf8_cut(c.text, c.max), c.expected) << c.what;
}

TEST(ReceivedText, EndsAtTheFirstNulOrBeforeTheBufferEnd)
{
    char buffer[8] = {'h', 'i', '\0', 'x', 0, 0, 0, 0};
    EXPECT_EQ(received_text(buffer, sizeof buffer), "hi");

    // With no NUL in the buffer the last byte is given up, so 7 of the 8 are text.
    char full[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(received_text(full, sizeof full), "abcdefg");

    // Giving up the last byte leaves two bytes of a three-byte character, and these go too,
    // leaving 5.
    char cut_character[8] = {'a', 'b', 'c', 'd', 'e', '\xE2', '\x82', '\xAC'};
    EXPECT_EQ(received_text(cut_character, sizeof cut_character), "abcde");

    char empty[4] = {};
    EXPECT_EQ(received_text(empty, sizeof empty), "");
}

// neutralised is the result with colours made harmless, displayed the result with them kept.
struct FilterCase {
    const char* what;
    std::string in;
    std::string neutralised;
    std::string displayed;
};

TEST(ControlBytes, AreEachReplacedByQuestionMarks)
{
    // A C1 control in UTF-8 gives two question marks, one for each byte, while a bidirectional
    // control of three bytes gives one. Some literals are split, as before "2J", because a hex
    // escape would take the digit that follows into itself.
    const FilterCase cases[] = {
        {"plain text", "hello, world", "hello, world", "hello, world"},
        {"tab passes", "a\tb", "a\tb", "a\tb"},
        {"line feed and carriage return", "a\nb\rc", "a?b?c", "a?b?c"},
        {"every C0 control", "\x01\x08\x0B\x1F", "????", "????"},
        {"DEL", "a\x7F", "a?", "a?"},
        {"UTF-8 C1 controls", "\xC2\x80x\xC2\x9B", "??x??", "??x??"},
        {"UTF-8 beyond C1 passes", "\xC2\xA0\xC3\xA9\xE2\x82\xAC", "\xC2\xA0\xC3\xA9\xE2\x82\xAC",
         "\xC2\xA0\xC3\xA9\xE2\x82\xAC"},
        {"a lone C2 at the end passes", "a\xC2", "a\xC2", "a\xC2"},
        {"colour sequence", "\033[0;32malice\033[0m", "?[0;32malice?[0m", "\033[0;32malice\033[0m"},
        {"clear screen is not a colour", "\033[2J", "?[2J", "?[2J"},
        {"window title", "\033]0;owned\007", "?]0;owned?", "?]0;owned?"},
        {"unfinished colour sequence", "\033[0;3", "?[0;3", "?[0;3"},
        {"colour with other bytes inside", "\033[0;3?m", "?[0;3?m", "?[0;3?m"},
        {"eight-bit CSI",
         "\xC2\x9B"
         "2J",
         "??2J", "??2J"},
        {"raw one-byte CSI",
         "a\x9B"
         "2J",
         "a?2J", "a?2J"},
        {"every raw C1 byte, and none beyond", "\x80\x8F\x9F\xA0", "???\xA0", "???\xA0"},
        {"0x9B inside a well-formed character passes", "\xDB\x9B\xE2\x80\x9Cq", "\xDB\x9B\xE2\x80\x9Cq",
         "\xDB\x9B\xE2\x80\x9Cq"},
        {"a character cut short leaves its C1 byte bare",
         "\xE2\x80"
         "x\xE2\x9B",
         "\xE2?x\xE2?", "\xE2?x\xE2?"},
        {"an overlong form is no character", "\xC0\x9B", "\xC0?", "\xC0?"},
        {"Latin-1 text passes but for its C1 range", "caf\xE9\x85", "caf\xE9?", "caf\xE9?"},
        {"a bidirectional override",
         "a\xE2\x80\xAE"
         "cba",
         "a?cba", "a?cba"},  // one character, one '?'
        {"bidirectional isolates", "\xE2\x81\xA6x\xE2\x81\xA9", "?x?", "?x?"},
        {"the joiner emoji need passes", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
         "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
    };
    for (const FilterCase& c : cases) {
        std::string n = c.in;
        // The filter works in place and returns the new length, which can be shorter: the five
        // other bytes around an override's three become "a?cba", 5 bytes from 7.
        n.resize(neutralise(n.data(), n.size()));
        EXPECT_EQ(n, c.neutralised) << c.what;
        // Starts again from the input, as the first filter has already changed its own copy.
        std::string d = c.in;
        d.resize(filter_for_display(d.data(), d.size()).length);
        EXPECT_EQ(d, c.displayed) << c.what;
    }
}

TEST(ControlBytes, TheDisplayFilterTellsWhetherAColourIsLeftSet)
{
    const struct {
        const char* what;
        std::string text;
        // The last complete sequence decides, and within it the last parameters: "0;35" resets and
        // then sets a colour, so it counts as set, while "0;00" and an empty list are resets.
        bool left_set;
    } cases[] = {
        {"no colour at all", "alice [12:00:00] : hi", false},
        {"the styled line form", "\033[0;32malice\033[0;34m [ 12:00:00 ] \033[0m: \033[1;33mhi\033[0m", false},
        {"a trailing conceal", "hidden from here\033[8m", true},
        {"a colour never reset", "\033[1;31mred", true},
        {"a reset by an empty parameter list", "\033[31mred\033[m", false},
        {"a reset of several zeros", "\033[31mred\033[0;00m", false},
        {"a reset followed by a colour", "\033[0;35m", true},
        {"a sequence made harmless sets nothing", "\033[8", false},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(filter_for_display(text.data(), text.size()).rendition_set, c.left_set) << c.what;
    }
}

TEST(Text, WhatSnprintfWroteIsTheTextOrThePartThatFitted)
{
    // snprintf returns the length the whole text would have had, not what it stored, and a
    // negative number on an error.
    const char buffer[8] = "abcdefg";  // as snprintf leaves a buffer of 8 when the text was longer
    EXPECT_EQ(printed(buffer, sizeof buffer, -1), "") << "an error";
    EXPECT_EQ(printed(buffer, sizeof buffer, 3), "abc");
    EXPECT_EQ(printed(buffer, sizeof buffer, 7), "abcdefg");
    // 8 characters do not fit a buffer of 8, since the NUL needs one, so 7 is the longest text
    // that is whole.
    EXPECT_EQ(printed(buffer, sizeof buffer, 8), "abcdefg") << "cut: the text before the NUL";
    EXPECT_EQ(printed(buffer, sizeof buffer, 40), "abcdefg");
}

TEST(Text, ADatagramIsItsTextThenNulBytesToItsSize)
{
    char datagram[6];
    // Filled with x first, so that a byte the call fails to clear shows up.
    std::memset(datagram, 'x', sizeof datagram);
    EXPECT_EQ(fill_datagram(datagram, sizeof datagram, "ab"), 2u);
    // The length is given because a string built from the literal alone would stop at its first
    // NUL.
    EXPECT_EQ(std::string(datagram, sizeof datagram), std::string("ab\0\0\0\0", 6));
    EXPECT_EQ(fill_datagram(datagram, sizeof datagram, "abcdefgh"), 5u) << "a NUL byte always ends it";
    EXPECT_EQ(std::string(datagram, sizeof datagram), std::string("abcde\0", 6));
}

}  // namespace
