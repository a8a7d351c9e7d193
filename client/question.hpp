// What the client has asked its terminal, one question at a time, as a
// value: where its cursor is, after a resize (which tells where the typed
// line went), after drawing a character alone (its width), or before an
// arrival is drawn over a typed line of several rows while a resize may be
// under way. Nothing is drawn and lines wait until it answers or its
// deadline passes. Fed the events and the time; says what the loop is to do.
#pragma once

#include "client/line_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// How long a terminal may take to report where its cursor is; one that
// never answers costs this once per question.
inline constexpr std::int64_t REPORT_WAIT_NS = 250000000;

// Widths are asked of the terminal at most this often, so that a line of
// many characters to learn holds back the lines that arrive only now and
// then; until asked, a character of the typed line is drawn at the width the
// Unicode data gives.
inline constexpr std::int64_t PROBE_INTERVAL_NS = 250000000;

// How long an arrival waits for the size of a resize the terminal has made
// but not told of; then the line is drawn as the report says it stands.
inline constexpr std::int64_t UNSEEN_RESIZE_WAIT_NS = 1000000000;

enum class Question {
    none,
    resized,        // after a resize
    resized_again,  // another resize came meanwhile: the answer to come is stale
    cluster_width,  // after drawing a character alone: its width
    // Before an arrival: where the cursor is tells whether the terminal
    // rewrapped the line at a width the client has not been told of.
    before_arrival,
    unseen_resize,  // it did: nothing is drawn until the new size is known
};

struct Asked {
    Question question;
    std::int64_t deadline_ns;  // of the question asked
    char cluster[32];          // cluster_width: the character whose width is asked
    std::size_t cluster_length;
    Position reported;     // where the cursor was found, for the step that takes it
    bool arrival_cleared;  // the next arrival may be drawn without asking
};

// What the loop does after an event.
enum class Step {
    nothing,
    ask_position,       // write the question: it is asked, after a resize
    resize_reported,    // draw the line at the new width, as `reported` says it stands
    resize_unanswered,  // draw it at the new width, its rows as drawn before
    width_learned,      // the width asked is `reported.column` (-1: none came), the line drawn again
    arrival_cleared,    // show the arrivals that wait
};

// The questions, as they are asked (the loop writes them).
void ask_after_resize(Asked* asked, std::int64_t now_ns);
void ask_width(Asked* asked, std::string_view cluster, std::int64_t now_ns);
void ask_before_arrival(Asked* asked, std::int64_t now_ns);

// Whether a question waits for its answer.
bool asking(const Asked& asked);

// When the question asked expires; INT64_MAX when none is.
std::int64_t asked_deadline(const Asked& asked);

// The terminal reported its cursor at `reported`; the typed line's cursor
// was drawn at drawn_column.
Step asked_report(Asked* asked, Position reported, int drawn_column, std::int64_t now_ns);

// A resize signal came.
Step asked_resize(Asked* asked, std::int64_t now_ns);

// The time: a question past its deadline is taken as unanswered.
Step asked_time(Asked* asked, std::int64_t now_ns);

// A line was finished or the input ended: a resize is resolved without its answer.
Step asked_line_finished(Asked* asked);

// The process continued after a stop: an answer to come is of a terminal
// that has moved on, but for a width, which the character drawn still tells.
void asked_continued(Asked* asked);
