// The styled edition draws each sender's name in a colour of its own, by a
// stable hash: the same name the same colour in every run and on every host.
#include "client/name_colour.hpp"
#include "protocol/protocol.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Builds styled lines as the relay sends them and checks that colour_sender swaps the leading
// green for the colour name_colour picks from NAME_PALETTE. It works in place on a pointer and a
// size, so a palette entry has to be as long as the green it overwrites. message_start tells it
// where the message begins.
std::string styled_line(const std::string& name, const std::string& message)
{
    return std::string(SGR_GREEN) + name + "\033[0;34m [ 12:00:00 ] \033[0m: \033[1;33m" + message + "\033[0m";
}

TEST(NameColour, TheSendersNameTakesItsColourAndNothingElseChanges)
{
    // The message holds the same green again, so recolouring more than the first one would show.
    // An empty name is coloured too.
    for (const std::string name : {"bob", "carol", "a name with spaces", ""}) {
        std::string line = styled_line(name, "hi " + std::string(SGR_GREEN) + "green");
        colour_sender(line.data(), line.size(), message_start(line));
        EXPECT_EQ(line,
                  std::string(name_colour(name)) +
                      styled_line(name, "hi " + std::string(SGR_GREEN) + "green").substr(std::string(SGR_GREEN).size()))
            << name;
    }
    for (std::string other : {std::string("bob [12:00:00] : hi"), std::string("[+] bob is here"),
                              std::string(SGR_GREEN) + "no head at all"}) {
        const std::string before = other;
        colour_sender(other.data(), other.size(), message_start(other));
        EXPECT_EQ(other, before) << "not a styled relayed line";
    }
    std::string action = styled_line("* bob", "waves");
    colour_sender(action.data(), action.size(), message_start(action));
    // The hash must be taken of "bob" and not of "* bob", or a sender's colour would change with
    // an action.
    EXPECT_EQ(action.substr(0, NAME_PALETTE[0].size()), name_colour("bob")) << "an action's sender keeps its colour";
}

TEST(NameColour, ColoursAreStableSpreadAndNeverTheUsersGreen)
{
    // Pinned: a change here changes every user's colours.
    EXPECT_EQ(name_colour("alice"), NAME_PALETTE[5]);
    EXPECT_EQ(name_colour("bob"), NAME_PALETTE[2]);
    std::set<std::string_view> used;
    for (int i = 0; i < 64; ++i) {
        const std::string_view colour = name_colour("p" + std::to_string(i));
        EXPECT_NE(colour, std::string_view(SGR_GREEN));
        used.insert(colour);
    }
    // The set drops duplicates, so the sizes match only if p0 to p63 between them hit every entry.
    EXPECT_EQ(used.size(), sizeof NAME_PALETTE / sizeof NAME_PALETTE[0]) << "64 names use the whole palette";
}

}  // namespace
