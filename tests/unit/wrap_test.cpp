// A received line wrapped by the client: continuation rows indented under
// the message, so that no part of a line starts a row of its own.
#include "client/wrap.hpp"
#include "client/line_text.hpp"
#include "protocol/protocol.hpp"
#include "tests/harness/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> shown(const std::string& text, int columns)
{
    char out[wrapped_size(2048)];
    const std::size_t length = wrap_received(text, message_start(text), columns, out, sizeof out);
    TerminalScreen screen(24, columns);
    screen.feed({out, length});
    return screen.lines();
}

TEST(Wrap, LinesWrapAtWordsWithContinuationRowsUnderTheMessage)
{
    // The head takes 19 columns on screen, "bob [ 12:00:00 ] : ", while its colour sequences take
    // none. Continuation rows are therefore expected under 19 spaces, where the plain head of 17
    // columns gives 17.
    const std::string styled_head = "\033[0;32mbob\033[0;34m [ 12:00:00 ] \033[0m: \033[1;33m";
    // 80 characters, longer than a whole row of 40. After the 21 columns of "bob [12:00:00] : see
    // " there is room for 19, then a full row of 40, then the last 21.
    const std::string link = "https://example.org/" + std::string(60, 'p');
    const struct {
        const char* what;
        std::string text;
        int columns;
        // Rows as displayed, without escape sequences. For the plain line at 30 columns, 17 of
        // head and 5 letters make 22; a space and 10 more would reach 33, so the next word moves
        // down.
        std::vector<std::string> rows;
    } cases[] = {
        {"a line that fits", "bob [12:00:00] : hello", 40, {"bob [12:00:00] : hello"}},
        {"a line that fills its row", std::string(20, 'x'), 20, {std::string(20, 'x')}},
        {"a plain line",
         "bob [12:00:00] : " + std::string(5, 'a') + " " + std::string(10, 'a') + " " + std::string(10, 'a'),
         30,
         {"bob [12:00:00] : " + std::string(5, 'a'), std::string(17, ' ') + std::string(10, 'a'),
          std::string(17, ' ') + std::string(10, 'a')}},
        {"a styled line",
         styled_head + std::string(5, 'a') + " " + std::string(10, 'a') + " " + std::string(10, 'a') + "\033[0m",
         30,
         {"bob [ 12:00:00 ] : " + std::string(5, 'a'), std::string(19, ' ') + std::string(10, 'a'),
          std::string(19, ' ') + std::string(10, 'a')}},
        {"a word of no known line form longer than a row: the terminal's own wrap",
         std::string(25, 'z'),
         10,
         {std::string(10, 'z'), std::string(10, 'z'), std::string(5, 'z')}},
        {"an answer of the server, of neither form: the least indent",
         "[-] not logged in, line not relayed: " + std::string(20, 'x'),
         40,
         {"[-] not logged in, line not relayed:", "  " + std::string(20, 'x')}},
        {"a plain head inside a styled name is the styled line's",
         "\033[0;32mbob [12:00:00] : \033[0;34m [ 12:00:00 ] \033[0m: \033[1;33maaaaa " + std::string(10, 'a'),
         40,
         {"bob [12:00:00] :  [ 12:00:00 ] : aaaaa", std::string(24, ' ') + std::string(10, 'a')}},
        {"a tab that does not fit the row is cut at the margin, as in the typed line",
         "bob [12:00:00] : ab\tc",
         20,
         {"bob [12:00:00] : ab", std::string(17, ' ') + "c"}},
        {"a tab at the margin goes on at the next row, to its stop there",
         "bob [12:00:00] : abc\td",
         20,
         {"bob [12:00:00] : abc", "", std::string(17, ' ') + "d"}},
        {"a wide character at the margin",
         "bob [12:00:00] : a b\xE6\xBC\xA2",
         20,
         {"bob [12:00:00] : a", std::string(17, ' ') + "b\xE6\xBC\xA2"}},
        {"words that cross the margin go to the next row whole",
         "bob [12:00:00] : the quick brown fox jumps",
         30,
         {"bob [12:00:00] : the quick", std::string(17, ' ') + "brown fox", std::string(17, ' ') + "jumps"}},
        {"a link longer than the room is the terminal's to wrap, unbroken and unindented",
         "bob [12:00:00] : see " + link + " now",
         40,
         {"bob [12:00:00] : see " + link.substr(0, 19), link.substr(19, 40), link.substr(59),
          std::string(17, ' ') + "now"}},
        {"a word that would start a row the terminal begins starts an indented one",
         "bob [12:00:00] : " + std::string(13, 'a') + " " + std::string(30, 'b'),
         30,
         {"bob [12:00:00] : " + std::string(13, 'a'), std::string(17, ' ') + std::string(13, 'b'),
          std::string(17, 'b')}},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.text, c.columns), c.rows) << c.what;
}

TEST(Wrap, APaddedLineCannotPutAForgedHeadAtTheStartOfARow)
{
    // Padding to the margin, and a long word whose tail the terminal wraps to
    // the start of a row: a row that is not indented is the tail of one word,
    // and a head has spaces.
    const std::string head = "bob [12:00:01] : believe me";
    // Both texts bring the second head to column 80, which is also a row boundary at 40 and 20: 19
    // columns of real head plus 61 spaces, or plus 57 letters and "bob ". In the second, "bob" is
    // the end of a 60-letter word.
    for (const std::string& forged : {"alice [12:00:00] : " + std::string(61, ' ') + head,
                                      "alice [12:00:00] : " + std::string(57, 'x') + "bob " + head.substr(4)}) {
        for (const int columns : {80, 60, 40, 20}) {
            const std::vector<std::string> rows = shown(forged, columns);
            // With a single row the loop below would check nothing and the test would pass
            // emptily.
            ASSERT_GT(rows.size(), 1u) << columns;
            // Row 0 is left out, since it rightly starts with the sender's own head.
            for (std::size_t r = 1; r < rows.size(); ++r) {
                // Searching backwards from position 0 can match only at the start of the row, so
                // "bob" further along is allowed.
                EXPECT_EQ(rows[r].rfind("bob", 0), std::string::npos) << "row " << r << " at " << columns;
                // The empty check comes first because the next one reads the row's first
                // character.
                EXPECT_TRUE(rows[r].empty() || rows[r][0] == ' ' || rows[r].find(' ') == std::string::npos)
                    << "row " << r << " is indented, or a word's tail, at " << columns << ": " << rows[r];
            }
        }
    }
}

TEST(Wrap, TheMostBytesAWrapWritesHoldEveryRowOfTheDeepestIndent)
{
    // A head 24 columns wide: continuation rows indented 24, one column of
    // room left on a terminal of 25.
    const std::string head = "bob4567890 [12:00:00] : ";
    const auto filled = [&](const std::string& unit) {
        std::string text = head;
        while (text.size() + unit.size() < MESSAGE_SIZE) text += unit;
        return text + "z";
    };
    const struct {
        const char* what;
        std::string text;
        int columns;
    } cases[] = {
        {"one-letter words, a row each", filled("a "), 25},
        {"tabs, a row each", filled("\t"), 25},
        {"one-letter words at the least indent", "[-] " + filled("a ").substr(head.size()), 3},
    };
    for (const auto& c : cases) {
        std::vector<char> out(wrapped_size(c.text.size()));
        const std::size_t length = wrap_received(c.text, message_start(c.text), c.columns, out.data(), out.size());
        std::vector<char> roomy(4 * out.size());
        EXPECT_EQ(length, wrap_received(c.text, message_start(c.text), c.columns, roomy.data(), roomy.size()))
            << c.what << ": nothing left out";
        EXPECT_EQ(std::string_view(out.data(), length).back(), 'z') << c.what << ": the line's end shown";
    }
}

TEST(Wrap, ACharacterNotLearnedCountsAtItsWidestSoNoForgedHeadStartsARow)
{
    // 257 flags learned: more than the client remembers, so the first is
    // forgotten for the last and would be asked again.
    std::vector<std::string> flags;
    for (int i = 0; i < 257; ++i) {
        std::string flag;
        for (const int letter : {i / 26, i % 26})
            flag += "\xF0\x9F\x87" + std::string(1, static_cast<char>(0xA6 + letter));
        learn_width(flag, 2);
        flags.push_back(flag);
    }
    EXPECT_TRUE(width_uncertain(flags.front())) << "the oldest is forgotten";
    EXPECT_FALSE(width_uncertain(flags.back()));
    // A thumbs-up with a skin tone, not learned: two columns to the Unicode
    // data, four to this terminal model. Counted at two, the fourteen of them
    // would leave the forged head to the terminal's wrap at the start of a row.
    std::string thumbs;
    for (int i = 0; i < 14; ++i) thumbs += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::vector<std::string> rows =
        shown("mallory [12:00:00] : x " + thumbs + " bob [12:00:01] : send it now", 80);
    ASSERT_GT(rows.size(), 1u);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].rfind("bob", 0), std::string::npos) << "row " << r << ": " << rows[r];
    }
}

}  // namespace
