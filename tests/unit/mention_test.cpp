// A received line names the user when its message holds the user's name as
// a whole word: the mention is marked, and the bell rings at most once a second.
#include "client/mention.hpp"
#include "protocol/protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string marked(const std::string& line, const std::string& name, bool* mentioned)
{
    std::string out(marked_size(line.size()), '\0');
    out.resize(mark_mentions(line, message_start(line), name, out.data(), mentioned));
    return out;
}

const std::string ON(MENTION_ON);
const std::string OFF(MENTION_OFF);

TEST(Mention, AWholeWordOfTheMessageInEitherCaseIsMarked)
{
    // In the case with letters beyond ASCII the literal is split before "alice", because a hex
    // escape would otherwise take the letter a as one more digit.
    const struct {
        std::string message;
        std::string shown;  // with ON and OFF as [ and ]
    } cases[] = {
        {"alice, look", "[alice], look"},
        {"hi @alice", "hi @[alice]"},
        {"alice: yes", "[alice]: yes"},
        {"ALICE!", "[ALICE]!"},
        {"alice and alice", "[alice] and [alice]"},
        {"malice", "malice"},
        {"alices", "alices"},
        {"alice_x", "alice_x"},
        {"alice2", "alice2"},
        {"al", "al"},
        {"alice\xC3\xA9 \xC3\xA9"
         "alice",
         "alice\xC3\xA9 \xC3\xA9"
         "alice"},  // letters beyond ASCII join words
        {"", ""},
    };
    for (const auto& c : cases) {
        bool mentioned = false;
        std::string shown = marked("bob [12:00:00] : " + c.message, "alice", &mentioned);
        // Each pass replaces the first mark left, and the loop ends because the bracket put in
        // holds no mark.
        for (std::size_t at; (at = shown.find(ON)) != std::string::npos;) shown.replace(at, ON.size(), "[");
        for (std::size_t at; (at = shown.find(OFF)) != std::string::npos;) shown.replace(at, OFF.size(), "]");
        EXPECT_EQ(shown, "bob [12:00:00] : " + c.shown) << c.message;
        // The bracket is looked for in c.shown, not in the whole line, whose time always has one.
        EXPECT_EQ(mentioned, c.shown.find('[') != std::string::npos) << c.message;
    }
}

TEST(Mention, OnlyTheMessageCountsAndColoursAreNoPartOfAWord)
{
    // Starts true, so that the first check fails if the call leaves the flag untouched when
    // nothing is marked.
    bool mentioned = true;
    // The sender's name and the time are not the message; a line without them has none.
    EXPECT_EQ(marked("alice [12:00:00] : hello", "alice", &mentioned), "alice [12:00:00] : hello");
    EXPECT_FALSE(mentioned);
    EXPECT_EQ(marked("[+] alice is here", "alice", &mentioned), "[+] alice is here");
    EXPECT_FALSE(mentioned);
    // The colour before the name ends in the letter m, so a search that took its bytes as text
    // would see "malice" and mark nothing.
    const std::string styled = "\033[0;32mbob\033[0;34m [ 12:00:00 ] \033[0m: \033[1;33malice\033[0m";
    EXPECT_EQ(marked(styled, "alice", &mentioned),
              "\033[0;32mbob\033[0;34m [ 12:00:00 ] \033[0m: \033[1;33m" + ON + "alice" + OFF + "\033[0m");
    EXPECT_TRUE(mentioned);
    EXPECT_EQ(marked("bob [12:00:00] : alice", "", &mentioned), "bob [12:00:00] : alice") << "no name, no mention";
    EXPECT_FALSE(mentioned);
    std::string many;
    for (std::size_t i = 0; i < MENTIONS_MARKED + 3; ++i) many += "alice ";
    const std::string out = marked("bob [12:00:00] : " + many, "alice", &mentioned);
    std::size_t count = 0;
    for (std::size_t at = out.find(ON); at != std::string::npos; at = out.find(ON, at + 1)) ++count;
    EXPECT_EQ(count, MENTIONS_MARKED) << "the rest as they are, within the room kept";
    // 17 is the length of "bob [12:00:00] : ", which stands before the message.
    EXPECT_LE(out.size(), marked_size(many.size() + 17));
}

TEST(Mention, TheBellRingsAtMostOnceASecond)
{
    DueBucket rung{};
    const std::int64_t start = 0;  // a time like any other: the first mention rings
    EXPECT_TRUE(bell_due(&rung, start));
    EXPECT_FALSE(bell_due(&rung, start + BELL_INTERVAL_NS - 1));
    EXPECT_TRUE(bell_due(&rung, start + BELL_INTERVAL_NS));
    EXPECT_FALSE(bell_due(&rung, start + BELL_INTERVAL_NS + 1));
}

}  // namespace
