#include "client/chat_loop.hpp"

#include "client/client_state.hpp"
#include "client/clock.hpp"
#include "client/datagram.hpp"
#include "client/terminal.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"

#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

Client client;

std::int64_t earliest(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

// When a width is next to be asked, for the first waiting line or the typed
// line, or that line shown without it: derived from what waits, so that no
// redraw or arrival can lose it. INT64_MAX while none is to be asked, or
// nothing can be drawn.
std::int64_t probe_due_ns(const Client& c)
{
    if (!c.screen.editing || asking_terminal(c) || terminal_output_waits()) return INT64_MAX;
    std::int64_t due = waiting_due_ns(c.waiting, c.next_probe_ns);
    if (!first_uncertain(editor_line(c.screen.editor)).empty()) due = earliest(due, c.next_probe_ns);
    return due;
}

// The nearest time at which the loop has something to do without any input.
std::int64_t next_due_ns(const Client& c, std::int64_t now)
{
    std::int64_t due = INT64_MAX;
    if (c.stage == Stage::chatting) {
        std::int64_t send_at = login_next_event_ns(c.login_state);
        const bool pieces_go = !piece_waits(c) && (splitter_piece(&c.splitter).ready || c.input.next < c.input.length ||
                                                   !outbox_ready(c.outbox).empty());
        if (c.login_state.login_due || login_owes(c.login_state) || pieces_go) send_at = now;
        if (login_piece_fate(c.login_state) == PieceFate::send) send_at = earliest(send_at, unacked_due_ns(c));
        // Nothing goes before the pacer lets it, so waiting for less would spin.
        const std::int64_t paced = pacer_next_ns(c.pacer, now);
        if (send_at != INT64_MAX && send_at < paced) send_at = paced;
        due = send_at;
    }
    due = earliest(due, reading_next_event_ns(c.reading));
    due = earliest(due, asked_deadline(c.asked));
    due = earliest(due, c.escape_deadline_ns);
    due = earliest(due, c.receive_rest_ns);
    due = earliest(due, keyed_due_ns(now));
    if (const std::int64_t probe = probe_due_ns(c); probe != INT64_MAX) due = earliest(due, probe);
    return due;
}

// Whether the loop may read more input now: only once what it read has been
// taken, so that a huge pipe costs no more than one buffer.
bool wants_input(const Client& c)
{
    if (c.input.ended) return false;
    if (c.screen.editing) return !c.keys.ended && c.keys.next == c.keys.length;
    return c.input.next == c.input.length;
}

// Every deadline expires here. The question asked of the terminal is not
// taken as unanswered in a turn that read input, which may hold its answer.
void on_timers(Client* c, std::int64_t now, bool input_read)
{
    if (!input_read) perform(c, asked_time(&c->asked, now), now);
    if (now >= c->escape_deadline_ns) {
        c->escape_deadline_ns = NEVER;
        // A lone Escape may have left a search: the line it leaves is drawn.
        editor_timed_out(&c->screen.editor);
        redraw(c, now);
    }
    if (now >= c->receive_rest_ns) c->receive_rest_ns = NEVER;
    keyed_tend(now);
    tell_keyed_failure(c);
    show_in_order(c, now);
    if (now >= probe_due_ns(*c)) {
        show_waiting(c, now);
        redraw(c, now);
    }
}

int timeout_ms(std::int64_t due, std::int64_t now)
{
    if (due == INT64_MAX) return -1;
    if (due <= now) return 0;
    const std::int64_t ms = (due - now + 999999) / 1000000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

int run_chat_loop(int socket, const Endpoint& server, bool editing, const Options& options, const OwnLog& log)
{
    Client* c = &client;
    c->screen.log = log;
    const char* username = options.username;
    c->bell = !options.no_bell;
    c->socket = socket;
    c->server = server;
    c->escape_deadline_ns = NEVER;
    c->receive_rest_ns = NEVER;
    c->screen.editing = editing;
    c->screen.colour = colours_wanted(isatty(STDOUT_FILENO) != 0);
    outbox_start(&c->outbox);
    // A challenge's number keeps an old reply from answering a new one. The
    // reply is sealed with the token, so that a number guessed (the clock's,
    // without the system's randomness) serves no one who cannot see the traffic.
    if (getrandom(&c->login_state.nonce_state, sizeof c->login_state.nonce_state, GRND_NONBLOCK) < 0) {
        c->login_state.nonce_state = static_cast<std::uint64_t>(monotonic_ns());
    }
    if (editing) {
        editor_start(&c->screen.editor, terminal_columns());
        editor_set_screen_rows(&c->screen.editor, terminal_rows());
        editor_set_names(&c->screen.editor, &c->names);
    }
    if (username != nullptr) {
        log_in_as(c, username, monotonic_ns());
        if (editing) redraw(c, monotonic_ns());
    } else if (editing) {
        frame_put(&c->screen.frame, RULES.prompt);
        screen_flush(&c->screen);
        editor_set_prompt(&c->screen.editor, RULES.before_name, c->screen.colour ? RULES.name_style : "");
        redraw(c, monotonic_ns());
    } else {
        frame_put(&c->screen.frame, RULES.prompt);
        frame_put(&c->screen.frame, RULES.before_name);
        frame_put(&c->screen.frame, RULES.name_style);
        screen_flush(&c->screen);
    }
    while (!c->done) {
        std::int64_t now = monotonic_ns();
        take_released(c, now);
        // Keys are fed as the input takes lines, and lines are sent as the pacer lets them.
        for (;;) {
            send_due(c, now);
            const bool keys_waiting = c->keys.next < c->keys.length && !c->keys.ended;
            if (c->done || !editing || !keys_waiting) break;
            if (feed_keys(c, now)) redraw(c, now);
        }
        if (c->done) break;

        enum { SIGNALS, SOCKET, INPUT, OUTPUT };
        pollfd wait[4] = {
            {terminal_signals(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}, {terminal_output(), POLLOUT, 0}};
        // While the terminal is asked where its cursor is, lines wait: the
        // line's rows are not known until it answers.
        if (c->stage == Stage::chatting && !asking_terminal(*c) && c->receive_rest_ns == NEVER) {
            wait[SOCKET].fd = c->socket;
        }
        if (wants_input(*c)) wait[INPUT].fd = 0;
        if (poll(wait, 4, timeout_ms(next_due_ns(*c, now), now)) < 0) continue;  // interrupted
        now = monotonic_ns();
        if (wait[OUTPUT].revents != 0) output_ready(c, now);
        if (wait[SIGNALS].revents != 0) take_signals(c, now);
        if (wait[SOCKET].revents != 0) receive(c, now);
        if (wait[INPUT].revents != 0) {
            read_input(c, now);
        }
        // What the clock has made due, once the input has been read: an
        // answer may have come in it.
        on_timers(c, now, wait[INPUT].revents != 0);
    }
    return c->status;
}
