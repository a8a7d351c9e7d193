#include "client/question.hpp"

namespace {

void ask(Asked* a, Question question, std::int64_t deadline_ns)
{
    a->question = question;
    a->deadline_ns = deadline_ns;
}

}  // namespace

void ask_after_resize(Asked* a, std::int64_t now_ns) { ask(a, Question::resized, now_ns + REPORT_WAIT_NS); }

void ask_width(Asked* a, std::string_view cluster, std::int64_t now_ns)
{
    a->cluster_length = cluster.copy(a->cluster, sizeof a->cluster);
    ask(a, Question::cluster_width, now_ns + REPORT_WAIT_NS);
}

void ask_before_arrival(Asked* a, std::int64_t now_ns) { ask(a, Question::before_arrival, now_ns + REPORT_WAIT_NS); }

bool asking(const Asked& a) { return a.question != Question::none; }

std::int64_t asked_deadline(const Asked& a) { return asking(a) ? a.deadline_ns : INT64_MAX; }

Step asked_report(Asked* a, Position reported, int drawn_column, std::int64_t now_ns)
{
    switch (a->question) {
        case Question::none:
        case Question::unseen_resize:  // the size is awaited, not an answer
            return Step::nothing;      // asked by no one: a stale or a typed answer
        case Question::resized:
            a->question = Question::none;
            a->reported = reported;
            return Step::resize_reported;
        case Question::resized_again:
            ask_after_resize(a, now_ns);
            return Step::ask_position;
        case Question::cluster_width:
            a->question = Question::none;
            a->reported = reported;
            return Step::width_learned;
        case Question::before_arrival:
            // Where the client drew it: the line stands as drawn. Elsewhere
            // the terminal rewrapped it at a width not yet told of: the
            // arrival waits for that width, so that no row it does not know
            // of is cleared.
            if (reported.column == drawn_column) {
                a->question = Question::none;
                a->arrival_cleared = true;
                return Step::arrival_cleared;
            }
            a->reported = reported;
            ask(a, Question::unseen_resize, now_ns + UNSEEN_RESIZE_WAIT_NS);
            return Step::nothing;
    }
    return Step::nothing;
}

Step asked_resize(Asked* a, std::int64_t now_ns)
{
    switch (a->question) {
        case Question::none:
        case Question::unseen_resize:  // the size awaited has come
            ask_after_resize(a, now_ns);
            return Step::ask_position;
        case Question::resized:
        case Question::resized_again:
        case Question::cluster_width:
        case Question::before_arrival:
            // The answer to come was drawn at the old width: it is asked again.
            a->question = Question::resized_again;
            return Step::nothing;
    }
    return Step::nothing;
}

Step asked_time(Asked* a, std::int64_t now_ns)
{
    if (!asking(*a) || now_ns < a->deadline_ns) return Step::nothing;
    // Nothing came in time: the terminal does not answer.
    const Question expired = a->question;
    a->question = Question::none;
    switch (expired) {
        case Question::none:
            return Step::nothing;
        case Question::cluster_width:
            a->reported = {0, -1};
            return Step::width_learned;
        case Question::before_arrival:
            a->arrival_cleared = true;
            return Step::arrival_cleared;
        case Question::unseen_resize:
            return Step::resize_reported;  // as the report said it stands
        case Question::resized:
        case Question::resized_again:
            return Step::resize_unanswered;
    }
    return Step::nothing;
}

Step asked_line_finished(Asked* a)
{
    switch (a->question) {
        case Question::resized:
        case Question::resized_again:
            a->question = Question::none;
            return Step::resize_unanswered;
        case Question::unseen_resize:
            a->question = Question::none;
            return Step::resize_reported;
        case Question::none:
        case Question::cluster_width:
        case Question::before_arrival:
            return Step::nothing;
    }
    return Step::nothing;
}

void asked_continued(Asked* a)
{
    if (a->question != Question::cluster_width) a->question = Question::none;
}
