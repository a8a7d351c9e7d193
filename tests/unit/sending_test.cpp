// What the client sends: lines cut into pieces, at a pace.
#include "client/line_splitter.hpp"
#include "client/pacer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Input is pushed through a LineSplitter and a Pacer is stepped through time, to check what the
// client sends and when. For the splitter, split() offers the input chunk by chunk, sends each
// ready piece before offering more, and records the pieces here, with one whole flag for each
// piece at the same index. The pacer test passes in its own nanosecond times, so it does not wait.
struct Sent {
    std::vector<std::string> pieces;
    std::vector<bool> whole;
};

// Feeds input to a splitter in chunks of the given size, sending every piece.
Sent split(std::string_view input, std::size_t room, std::size_t chunk, bool end)
{
    LineSplitter splitter;
    splitter_start(&splitter, room);
    Sent sent;
    const auto send_ready = [&] {
        for (Piece piece = splitter_piece(&splitter); piece.ready; piece = splitter_piece(&splitter)) {
            // The text is copied into a string of its own, so the record does not depend on the
            // splitter's buffer.
            sent.pieces.emplace_back(piece.text);
            sent.whole.push_back(piece.whole_line);
            splitter_sent(&splitter, piece);
        }
    };
    while (!input.empty()) {
        const std::string_view part = input.substr(0, chunk);
        // The splitter may take less than it is offered. What it left stays in input and is
        // offered again after the ready pieces have gone.
        const std::size_t taken = splitter_take(&splitter, part);
        input.remove_prefix(taken);
        send_ready();
    }
    // This makes a last line without a newline ready: "one\nlast" gives "last" here, while without
    // it "half" stays waiting.
    if (end) splitter_end_input(&splitter);
    send_ready();
    return sent;
}

TEST(Splitter, CutsLinesIntoPiecesAtCharacterBoundariesWhateverTheChunks)
{
    const std::string euro = "\xE2\x82\xAC";
    // With a room of 5, "abcd" and a three-byte character are cut after 4 bytes, not inside the
    // character. "abcde/msg b hi" would be cut just before the '/', so the cut moves back one
    // character to "abcd" and "e/msg" follows. The whole flag is false for every piece of a cut
    // line, the last one too.
    const struct {
        const char* what;
        std::string input;
        bool end;
        std::vector<std::string> pieces;
        std::vector<bool> whole;
    } cases[] = {
        {"lines", "one\ntwo\n", false, {"one", "two"}, {true, true}},
        {"an empty line", "\n", false, {""}, {true}},
        {"a line that fits the room", "12345\n", false, {"12345"}, {true}},
        {"a longer line", "123456789\n", false, {"12345", "6789"}, {false, false}},
        {"a cut inside a character", "abcd" + euro + "e\n", false, {"abcd", euro + "e"}, {false, false}},
        // The server takes a datagram that starts "/who", "/me " or "/msg " as
        // asking it: no piece after a line's first starts with one '/'.
        {"a cut before a '/'", "abcde/msg b hi\n", false, {"abcd", "e/msg", " b hi"}, {false, false, false}},
        {"a cut before a second '/'", "abcd//who\n", false, {"abcd", "//who"}, {false, false}},
        {"a cut before a '/' after a character",
         "ab" + euro + "/who\n",
         false,
         {"ab", euro + "/w", "ho"},
         {false, false, false}},
        {"the last line at the end of the input", "one\nlast", true, {"one", "last"}, {true, true}},
        {"a line not ended waits", "one\nhalf", false, {"one"}, {true}},
        {"nothing at the end", "", true, {}, {}},
    };
    for (const auto& c : cases) {
        // Chunks of 1 and 3 bytes can split a character or a line between two calls, and 4096
        // offers each input in one go. The pieces must come out the same.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            const Sent sent = split(c.input, 5, chunk, c.end);
            EXPECT_EQ(sent.pieces, c.pieces) << c.what << ", chunks of " << chunk;
            EXPECT_EQ(sent.whole, c.whole) << c.what << ", chunks of " << chunk;
        }
    }
}

TEST(Pacer, ABurstGoesAtOnceAndTheRestAtTheSteadyRate)
{
    Pacer pacer{};
    std::int64_t now = 1000000000;
    for (int i = 0; i < PACE_BURST; ++i) {
        // While the burst lasts, the next time allowed is now itself, without any delay.
        ASSERT_EQ(pacer_next_ns(pacer, now), now) << i;
        pacer_sent(&pacer, now);
    }
    EXPECT_EQ(pacer_next_ns(pacer, now), now + PACE.interval);
    // One interval earns one line and no more: after it is sent the wait is a full interval again.
    now += PACE.interval;
    pacer_sent(&pacer, now);
    EXPECT_EQ(pacer_next_ns(pacer, now), now + PACE.interval);
    now += 10 * 1000000000LL;  // after a pause the burst is whole again
    EXPECT_EQ(pacer_next_ns(pacer, now), now);
}

}  // namespace
