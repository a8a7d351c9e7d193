// The lines waiting to go, as a table of events: lines finished, pastes
// begun and ended, answers, what went and Ctrl-C; then what may go and what
// the client had to say.
#include "client/outbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a step does; run turns each into one call on the outbox.
enum class Do { line, paste_start, paste_end, answer, take, stop };

struct Step {
    Do what;
    std::string text;  // the line, the answer's key, or how many bytes went
};

struct OutboxCase {
    const char* what;
    std::vector<Step> steps;
    std::string ready;  // what may go after the steps
    std::string said;   // what the steps gave to say, in order
};

// A paste of more than two lines is asked about; one holds at most 10 bytes.
constexpr std::size_t LIMIT = 10;
constexpr std::size_t GUARD = 2;

// Carries out one step and returns what the client would say about it, or an empty string for
// steps that report nothing. The test joins these strings, so their order is checked as well as
// their words.
std::string run(Outbox* o, const Step& step)
{
    switch (step.what) {
        case Do::line:
            outbox_line(o, step.text);
            return "";
        case Do::paste_start:
            outbox_paste_started(o);
            return "";
        case Do::paste_end: {
            const PasteEnded ended = outbox_paste_ended(o);
            std::string said;
            if (ended.dropped > 0) said += "dropped " + std::to_string(ended.dropped) + ";";
            if (ended.asked > 0) said += "asked " + std::to_string(ended.asked) + ";";
            return said;
        }
        case Do::answer:
            // The key is passed as an unsigned char, so a byte above 0x7F does not become negative
            // where char is signed.
            switch (outbox_answer(o, static_cast<unsigned char>(step.text[0]))) {
                case Answer::none:
                    return "no answer;";
                case Answer::send:
                    return "send;";
                case Answer::drop:
                    return "drop;";
            }
            // Reached only by a value outside the three answers, since each of them returns.
            return "";
        case Do::take:
            // The count is in bytes, not lines: "2" takes "a" and its line feed.
            outbox_taken(o, std::stoul(step.text));
            return "";
        case Do::stop:
            return "stopped " + std::to_string(outbox_stop(o)) + ";";
    }
    return "";
}

TEST(Outbox, LinesGoAsFinishedAndAPasteAsItsUserSays)
{
    // A line counts against the limit with its line feed. In the case beyond the limit, "12345"
    // takes 6 of the 10 bytes, "6789" would make 11 and is dropped, and "ab" still fits with 9.
    // Two lines are then held, which is not more than GUARD, so nothing is asked although three
    // were finished. "123456789" takes exactly 10. In the last case one line of three has gone, so
    // Ctrl-C counts two, and a line finished afterwards goes as usual.
    const OutboxCase cases[] = {
        {"lines go as they are finished", {{Do::line, "a"}, {Do::line, ""}, {Do::line, "b"}}, "a\n\nb\n", ""},
        {"a paste's lines wait for its end",
         {{Do::line, "a"}, {Do::paste_start, ""}, {Do::line, "b"}, {Do::line, "c"}},
         "a\n",
         ""},
        {"a short paste goes at its end",
         {{Do::line, "a"}, {Do::paste_start, ""}, {Do::line, "b"}, {Do::line, "c"}, {Do::paste_end, ""}},
         "a\nb\nc\n",
         ""},
        {"a long paste is asked about",
         {{Do::paste_start, ""}, {Do::line, "x"}, {Do::line, "y"}, {Do::line, "z"}, {Do::paste_end, ""}},
         "",
         "asked 3;"},
        {"y sends it",
         {{Do::paste_start, ""},
          {Do::line, "x"},
          {Do::line, "y"},
          {Do::line, "z"},
          {Do::paste_end, ""},
          {Do::answer, "q"},
          {Do::answer, "y"}},
         "x\ny\nz\n",
         "asked 3;no answer;send;"},
        {"n drops it, and lines finished before it still go",
         {{Do::line, "a"},
          {Do::paste_start, ""},
          {Do::line, "x"},
          {Do::line, "y"},
          {Do::line, "z"},
          {Do::paste_end, ""},
          {Do::answer, "n"}},
         "a\n",
         "asked 3;drop;"},
        {"Ctrl-C drops it too",
         {{Do::paste_start, ""},
          {Do::line, "x"},
          {Do::line, "y"},
          {Do::line, "z"},
          {Do::paste_end, ""},
          {Do::answer, "\x03"}},
         "",
         "asked 3;drop;"},
        {"a key with nothing asked is no answer", {{Do::line, "a"}, {Do::answer, "y"}}, "a\n", "no answer;"},
        {"a paste beyond the limit drops the lines that do not fit, and says so",
         {{Do::paste_start, ""}, {Do::line, "12345"}, {Do::line, "6789"}, {Do::line, "ab"}, {Do::paste_end, ""}},
         "12345\nab\n",
         "dropped 1;"},
        {"a paste that fills the limit exactly loses nothing",
         {{Do::paste_start, ""}, {Do::line, "123456789"}, {Do::paste_end, ""}},
         "123456789\n",
         ""},
        {"the limit is the paste's own, not the lines' before it",
         {{Do::line, "0123456789"}, {Do::paste_start, ""}, {Do::line, "123456789"}, {Do::paste_end, ""}},
         "0123456789\n123456789\n",
         ""},
        {"what went is not sent again",
         {{Do::line, "a"}, {Do::line, "b"}, {Do::take, "2"}, {Do::line, "c"}},
         "b\nc\n",
         ""},
        {"Ctrl-C drops what has not gone and counts its lines",
         {{Do::line, "a"}, {Do::line, "b"}, {Do::line, "c"}, {Do::take, "2"}, {Do::stop, ""}, {Do::line, "d"}},
         "d\n",
         "stopped 2;"},
    };
    for (const OutboxCase& c : cases) {
        // A fresh outbox for each case, so no lines or open question carry over from the one
        // before.
        Outbox outbox;
        outbox_start(&outbox, LIMIT, GUARD);
        std::string said;
        for (const Step& step : c.steps) said += run(&outbox, step);
        // Looked at once, after the last step, so a case that must show what was ready midway has
        // to stop there, as the one with an unfinished paste does.
        EXPECT_EQ(outbox_ready(outbox), c.ready) << c.what;
        EXPECT_EQ(said, c.said) << c.what;
    }
}

TEST(Outbox, HoldsLinesUntilAllHaveGone)
{
    Outbox outbox;
    // Started without a limit or guard, on the defaults; a single typed line comes near neither.
    outbox_start(&outbox);
    EXPECT_FALSE(outbox_holds_lines(outbox));
    outbox_line(&outbox, "one");
    EXPECT_TRUE(outbox_holds_lines(outbox));
    // Takes exactly what is ready, so nothing of the line is left behind.
    outbox_taken(&outbox, outbox_ready(outbox).size());
    EXPECT_FALSE(outbox_holds_lines(outbox));
    // Looks at the buffer itself, because outbox_holds_lines could also be false with sent bytes
    // still stored, and the buffer would then grow for as long as the client ran.
    EXPECT_EQ(outbox.bytes.size(), 0u) << "the buffer starts again once all has gone";
}

}  // namespace
