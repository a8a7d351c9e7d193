// What a typed line asks for: only the server's question itself, "/who", is
// kept from the terminal's chat; a line that merely starts with it is chat.
#include "client/commands.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Commands, OnlyWhoItselfIsTheQuestionAndEveryOtherLineShowsAsSaid)
{
    const struct {
        std::string_view typed;
        std::string_view sent;
        bool shown;
    } cases[] = {
        {"/who", "/who", false},  {"/who is here?", "/who is here?", true}, {"/who ", "/who ", true},
        {"/whom", "/whom", true}, {"/me waves", "/me waves", true},         {"hello", "hello", true},
    };
    for (const auto& c : cases) {
        const TypedLine line = read_typed_line(c.typed);
        ASSERT_EQ(line.kind, Typed::chat) << c.typed;
        EXPECT_EQ(line.text, c.sent) << c.typed;
        EXPECT_EQ(shows_as_said(line.text), c.shown) << c.typed;
    }
}

}  // namespace
