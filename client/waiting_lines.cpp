/*
 * A ring of fixed slots holds received lines until they can be drawn: the oldest sits at first,
 * the next free slot at first + count, modulo LINES_WAITING. The caller asks waiting_first what to
 * do, then reports it with waiting_probed or waiting_shown. The flag first_probed belongs to the
 * front line alone, so it is cleared whenever that line changes.
 */
#include "client/waiting_lines.hpp"

#include "client/line_text.hpp"
#include "protocol/text.hpp"

#include <cstdio>

void waiting_add(WaitingLines* w, std::string_view text, std::int64_t now_ns)
{
    if (w->count == LINES_WAITING) {
        w->first = (w->first + 1) % LINES_WAITING;
        --w->count;
        ++w->dropped;
        w->first_probed = false;
    }
    // With first 4095 and count 2 the slot is 4097 % 4096 = 1.
    const std::size_t slot = (w->first + w->count++) % LINES_WAITING;
    // The copy cuts a text longer than MESSAGE_SIZE; the filter then works in place.
    w->length[slot] = filter_for_display(w->text[slot], text.copy(w->text[slot], MESSAGE_SIZE)).length;
    w->arrived_ns[slot] = now_ns;
}

std::int64_t waiting_due_ns(const WaitingLines& w, std::int64_t next_probe_ns)
{
    if (w.count == 0 || w.first_probed || first_uncertain({w.text[w.first], w.length[w.first]}).empty()) {
        return INT64_MAX;
    }
    const std::int64_t given_up = w.arrived_ns[w.first] + UNCERTAIN_WAIT_NS;
    return next_probe_ns < given_up ? next_probe_ns : given_up;
}

FirstLine waiting_first(const WaitingLines& w, std::int64_t next_probe_ns, std::int64_t now_ns)
{
    if (w.count == 0) return FirstLine::none;
    if (waiting_due_ns(w, next_probe_ns) == INT64_MAX || now_ns >= w.arrived_ns[w.first] + UNCERTAIN_WAIT_NS) {
        return FirstLine::show;
    }
    return now_ns >= next_probe_ns ? FirstLine::probe : FirstLine::wait;
}

char* waiting_first_text(WaitingLines* w, std::size_t* length)
{
    *length = w->length[w->first];
    return w->text[w->first];
}

void waiting_probed(WaitingLines* w) { w->first_probed = true; }

void waiting_shown(WaitingLines* w)
{
    // Needs a waiting line: count is unsigned and would wrap below zero.
    w->first = (w->first + 1) % LINES_WAITING;
    --w->count;
    w->first_probed = false;
}

std::size_t waiting_dropped_notice(WaitingLines* w, char* out, std::size_t size)
{
    if (w->count > 0 || w->dropped == 0) return 0;
    const int n = std::snprintf(out, size, "[-] %zu lines not shown: the terminal was not taking output", w->dropped);
    w->dropped = 0;
    return n < 0 ? 0 : static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}
