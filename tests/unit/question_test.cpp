// What the client asks its terminal, one question at a time: each answer,
// resize, line finished and deadline, and what the loop is to do then.
#include "client/question.hpp"

#include <gtest/gtest.h>

namespace {

// Tests the client's record of the one question it may have open to the terminal. The ask_
// functions open a question and set its deadline; asked_report, asked_resize, asked_time and
// asked_line_finished each take one event, move the question on and return the Step the loop is to
// carry out. asked_continued settles what a stop and continue leave open. Times are arguments, so
// neither a clock nor a terminal is needed.
constexpr std::int64_t START = 1000000000000;

// Reaches a question through the same calls the client makes, so that the deadline and the
// reported position are set along with it. Two of them take two calls: resized_again is a second
// resize before the answer, and unseen_resize is a report of column 7 where the line was drawn to
// column 5.
Asked asked_after(Question question)
{
    Asked a{};
    switch (question) {
        case Question::none:
            break;
        case Question::resized:
            ask_after_resize(&a, START);
            break;
        case Question::resized_again:
            ask_after_resize(&a, START);
            asked_resize(&a, START);
            break;
        case Question::cluster_width:
            ask_width(&a, "\xF0\x9F\x87\xA6\xF0\x9F\x87\xA7", START);
            break;
        case Question::before_arrival:
            ask_before_arrival(&a, START);
            break;
        case Question::unseen_resize:
            ask_before_arrival(&a, START);
            asked_report(&a, {3, 7}, 5, START);
            break;
    }
    return a;
}

enum class Event { answer, resize, deadline, line_finished };

TEST(Question, EachEventOfEachQuestionSaysWhatIsDueAndWhatIsAskedAfter)
{
    using enum Event;
    // Its column equals the 5 passed to asked_report below, which is what makes the cursor count
    // as found where it was drawn.
    const Position report{3, 5};
    const struct {
        const char* what;
        // A resize with an answer still to come asks nothing new, since that answer would be taken
        // for the new one: it moves to resized_again, whose answer is thrown away and leads to
        // ask_position and resized. In unseen_resize the answer has already come, so a resize asks
        // at once.
        Question asked;
        Event event;
        Step step;
        Question after;
    } cases[] = {
        {"an answer after a resize draws the line at the new width", Question::resized, answer, Step::resize_reported,
         Question::none},
        {"an answer drawn at the old width is asked again", Question::resized_again, answer, Step::ask_position,
         Question::resized},
        {"a width answered", Question::cluster_width, answer, Step::width_learned, Question::none},
        {"before an arrival, the cursor where it was drawn", Question::before_arrival, answer, Step::arrival_cleared,
         Question::none},
        {"an answer while a resize is awaited is no answer", Question::unseen_resize, answer, Step::nothing,
         Question::unseen_resize},
        {"an answer asked by no one", Question::none, answer, Step::nothing, Question::none},
        {"a resize asks", Question::none, resize, Step::ask_position, Question::resized},
        {"a resize makes the answer to come stale", Question::resized, resize, Step::nothing, Question::resized_again},
        {"so for a width", Question::cluster_width, resize, Step::nothing, Question::resized_again},
        {"so before an arrival", Question::before_arrival, resize, Step::nothing, Question::resized_again},
        {"the resize awaited has come", Question::unseen_resize, resize, Step::ask_position, Question::resized},
        {"no answer after a resize", Question::resized, deadline, Step::resize_unanswered, Question::none},
        {"no answer after two", Question::resized_again, deadline, Step::resize_unanswered, Question::none},
        {"no width: the guess is kept", Question::cluster_width, deadline, Step::width_learned, Question::none},
        {"no answer before an arrival: it is shown", Question::before_arrival, deadline, Step::arrival_cleared,
         Question::none},
        {"the resize awaited never came: drawn as reported", Question::unseen_resize, deadline, Step::resize_reported,
         Question::none},
        {"a line finished resolves a resize", Question::resized, line_finished, Step::resize_unanswered,
         Question::none},
        {"and one awaited, as reported", Question::unseen_resize, line_finished, Step::resize_reported, Question::none},
        {"but not a width", Question::cluster_width, line_finished, Step::nothing, Question::cluster_width},
    };
    for (const auto& c : cases) {
        Asked a = asked_after(c.asked);
        const std::int64_t now = START + 10;
        Step step = Step::nothing;
        switch (c.event) {
            case Event::answer:
                step = asked_report(&a, report, 5, now);
                break;
            case Event::resize:
                step = asked_resize(&a, now);
                break;
            case Event::deadline:
                // The early call must also leave the question and its deadline as they were, since
                // the next line reads the deadline from the same record.
                EXPECT_EQ(asked_time(&a, asked_deadline(a) - 1), Step::nothing) << c.what << ": not before";
                step = asked_time(&a, asked_deadline(a));
                break;
            case Event::line_finished:
                step = asked_line_finished(&a);
                break;
        }
        EXPECT_EQ(step, c.step) << c.what;
        EXPECT_EQ(a.question, c.after) << c.what;
        EXPECT_EQ(asking(a), c.after != Question::none) << c.what;
    }
}

TEST(Question, WhatTheStepsTakeAndWhenEachQuestionExpires)
{
    Asked a{};
    EXPECT_EQ(asked_deadline(a), INT64_MAX) << "nothing asked, nothing expires";
    ask_after_resize(&a, START);
    EXPECT_EQ(asked_deadline(a), START + REPORT_WAIT_NS);
    // Column 9 differs from the expected 0, yet after a resize the report is taken as it is; the
    // comparison matters before an arrival.
    EXPECT_EQ(asked_report(&a, {2, 9}, 0, START), Step::resize_reported);
    EXPECT_EQ(a.reported.column, 9) << "the line stands where the report says";

    // Before an arrival the cursor was found elsewhere: the terminal rewrapped
    // the line at a width not told of yet, which is awaited, longer.
    ask_before_arrival(&a, START);
    // Column 11 against an expected 5 starts a new wait, counted from this report at START + 1 and
    // not from when the question was asked.
    EXPECT_EQ(asked_report(&a, {4, 11}, 5, START + 1), Step::nothing);
    EXPECT_EQ(a.question, Question::unseen_resize);
    EXPECT_EQ(asked_deadline(a), START + 1 + UNSEEN_RESIZE_WAIT_NS);
    EXPECT_EQ(asked_time(&a, START + 1 + UNSEEN_RESIZE_WAIT_NS), Step::resize_reported);
    EXPECT_EQ(a.reported.column, 11) << "drawn as the report found it";

    ask_width(&a, "xy", START);
    EXPECT_EQ(std::string_view(a.cluster, a.cluster_length), "xy");
    EXPECT_EQ(asked_time(&a, START + REPORT_WAIT_NS), Step::width_learned);
    // The record still held column 11 from the report above, so an expired width question has to
    // overwrite it, or the old column would pass for a width.
    EXPECT_EQ(a.reported.column, -1) << "no width came";

    // A stop and a continue: a width's answer still holds, any other is stale.
    ask_width(&a, "xy", START);
    // The width of a cluster does not depend on where the cursor stands, so its question survives,
    // while a position reported after a stop could be wrong.
    asked_continued(&a);
    EXPECT_EQ(a.question, Question::cluster_width);
    // Asked while the width question is still open, this takes its place, and the continue then
    // drops it.
    ask_after_resize(&a, START);
    asked_continued(&a);
    EXPECT_FALSE(asking(a));
}

}  // namespace
