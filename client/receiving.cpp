// The client's receiving: what arrives from the server, shown in order
// above the typed line as far as the terminal lets, the rest kept to
// show, and what the system dropped said where it would have stood.
#include "client/client_state.hpp"

#include "client/datagram.hpp"
#include "client/farewell.hpp"
#include "client/mention.hpp"
#include "client/terminal.hpp"
#include "protocol/text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The datagram of received bytes in buffer as its kind's, its seal taken
// off and cleared; one longer than a line without a seal is read as a line
// cut there. Returns the seal, or nullptr.
const Seal* take_seal(char* buffer, std::size_t received, Seal* seal)
{
    if (read_seal(buffer, received, seal)) {
        std::memset(buffer + received - SEAL_SIZE, 0, SEAL_SIZE);
        return seal;
    }
    if (received > MESSAGE_SIZE) std::memset(buffer + MESSAGE_SIZE, 0, received - MESSAGE_SIZE);
    return nullptr;
}

// After a receive error of an unexpected kind, the socket rests this long,
// so that an error that stays cannot make the loop spin.
constexpr std::int64_t RECEIVE_REST_NS = 100000000;

// Datagrams shown before the loop looks at its input again: a screenful and
// more, so that a busy chat is shown in few turns, yet a key typed meanwhile
// waits for no more than 64 lines to be drawn.
constexpr int RECEIVES_PER_TURN = 64;

// A resize signal this recent, or a report that disagreed, means more may
// come: a terminal such as tmux rewraps its rows at once and tells the
// program up to a quarter of a second later.
constexpr std::int64_t RESIZE_UNDER_WAY_NS = 1000000000;

void show_received(Client* c, char* text, std::size_t length, std::int64_t now)
{
    const bool mentioned = screen_show_received(&c->screen, text, length);
    if (mentioned && c->bell && bell_due(&c->bell_rings_pace, now)) screen_bell(&c->screen);
}

// A notice of lines lost, where they would have stood: after the lines
// that wait to be shown, if any.
void notice_in_order(Client* c, std::string_view text, std::int64_t now)
{
    if (c->waiting.count > 0) {
        waiting_add(&c->waiting, text, now);
    } else {
        screen_notice(&c->screen, text);
    }
}

// Lines the system dropped before the one just read.
void tell_lost(Client* c, Lost lost, std::int64_t now)
{
    const struct {
        std::uint32_t count;
        const char* format;
    } told[] = {{lost.while_stopped, "[-] %u lines lost while the client was stopped"},
                {lost.otherwise, "[-] %u lines lost: the client was not reading"}};
    for (const auto& t : told) {
        if (t.count == 0) continue;
        char text[96];
        const int n = std::snprintf(text, sizeof text, t.format, static_cast<unsigned>(t.count));
        notice_in_order(c, printed(text, sizeof text, n), now);
    }
}

// Whether an arrival drawn now might clear rows the client does not know
// of: the typed line has several rows, and a resize may be under way.
bool resize_may_be_under_way(const Client& c, std::int64_t now)
{
    return c.screen.editing && c.resized_ns && now - *c.resized_ns < RESIZE_UNDER_WAY_NS &&
           layout_rows(editor_drawn(c.screen.editor)) > 1;
}

void ask_before_showing(Client* c, std::int64_t now)
{
    terminal_write(REQUEST_POSITION);
    ask_before_arrival(&c->asked, now);
}

// A text from the server, at buffer, shown now or after what waits; one held
// for a challenge waits its turn, when the typed line is drawn, behind any
// question asked of the terminal. A welcome arms the leave of its session
// and says a name taken first.
void show_arrival(Client* c, char* buffer, std::string_view text, bool held, std::int64_t now)
{
    if (text.substr(0, WELCOME_PREFIX.size()) == WELCOME_PREFIX) {
        char leave[SEAL_SIZE];
        if (login_seal(c->login_state, SealKind::leave, leave)) farewell_arm(c->socket, leave);
        tell_name_taken(c);
    }
    names_in_text(&c->names, text);
    if (c->screen.editing && (held || terminal_output_waits() || c->waiting.count > 0 ||
                              !first_uncertain(text).empty() || resize_may_be_under_way(*c, now))) {
        waiting_add(&c->waiting, text, now);
        show_waiting(c, now);
    } else {
        show_received(c, buffer, text.size(), now);
    }
}

// A datagram from the server as login_heard took it (shown: whether it
// is a text to show). A new session starts the reading and numbering
// afresh first. One of the session acknowledges the user's lines, and a
// numbered line takes its place in the server's order: shown now, held
// behind a gap, or dropped as seen.
void take_arrival(Client* c, char* buffer, const Seal* seal, std::string_view text, bool shown, bool held,
                  std::int64_t now)
{
    bool restarted = false;
    if (login_session_changed(&c->login_state, &restarted)) {
        start_numbering_afresh(c, restarted);
        show_in_order(c, now);
    }
    if (login_of_session(c->login_state, seal)) {
        // The server's acknowledgement of nothing answers the proof, sent
        // with the welcome: the link's first round trip.
        if (seal->kind == SealKind::ack && seal->acked == 0 && !c->unacked.measured) {
            unacked_measured(&c->unacked, now - c->login_state.proved_ns);
        }
        unacked_acked(&c->unacked, seal->acked, now);
        if (seal->kind == SealKind::newest) {
            reading_newest(&c->reading, seal->previous, now);
            // Nothing missing: an empty ask says so, and the server stops telling.
            if (seal->previous <= c->reading.seen) c->has_all_due = true;
        }
        if (seal->kind == SealKind::gone) reading_gone(&c->reading, seal->number);
        if (shown && seal->kind == SealKind::text && seal->number > 0) {
            shown = reading_arrived(&c->reading, seal->previous, text, now) == Arrival::show;
        }
    }
    if (shown) show_arrival(c, buffer, text, held, now);
    show_in_order(c, now);
}

}  // namespace

void show_in_order(Client* c, std::int64_t now)
{
    for (;;) {
        const ReadingOut out = reading_next(&c->reading, now);
        if (out.show == ReadingShow::none) return;
        if (out.show == ReadingShow::line) {
            // Held, it goes the way of a line held for a challenge: after
            // what waits, behind any question asked of the terminal.
            char text[MESSAGE_SIZE] = {};
            std::memcpy(text, out.text.data(), out.text.size());
            show_arrival(c, text, {text, out.text.size()}, true, now);
        } else {
            char notice[96];
            notice_in_order(c, {notice, reading_lost_notice(out.lost, out.why, notice, sizeof notice)}, now);
        }
    }
}

// Shows the lines that wait, in order, as far as the terminal lets: a line
// with a character whose width terminals disagree on once this one has said
// it, as for the typed line, so that the line is wrapped where the terminal
// draws it. Then what was given up is said.
void show_waiting(Client* c, std::int64_t now)
{
    WaitingLines& w = c->waiting;
    while (!terminal_output_waits() && !asking_terminal(*c)) {
        std::size_t length = 0;
        char* line = waiting_first_text(&w, &length);
        switch (waiting_first(w, c->next_probe_ns, now)) {
            case FirstLine::none: {
                char notice[96];
                const std::size_t told = waiting_dropped_notice(&w, notice, sizeof notice);
                if (told > 0) screen_notice(&c->screen, {notice, told});
                return;
            }
            case FirstLine::wait:
                return;
            case FirstLine::probe:
                probe_width(c, first_uncertain({line, length}), now);
                waiting_probed(&w);
                return;
            case FirstLine::show:
                break;
        }
        if (resize_may_be_under_way(*c, now) && !c->asked.arrival_cleared) {
            ask_before_showing(c, now);
            return;
        }
        c->asked.arrival_cleared = false;
        show_received(c, line, length, now);
        waiting_shown(&w);
    }
}

// The terminal takes output again: what waited goes, then the lines that
// arrived meanwhile, and what was given up is said.
void output_ready(Client* c, std::int64_t now)
{
    if (terminal_output_ready()) {
        // Output was left out: the line is drawn afresh on a row of its own.
        frame_put(&c->screen.frame, "\r\n");
        editor_resumed(&c->screen.editor, &c->screen.frame);
        screen_flush(&c->screen);
    }
    show_waiting(c, now);
    if (c->redraw_due && !terminal_output_waits()) {
        c->redraw_due = false;
        redraw(c, now);
    }
}

void receive(Client* c, std::int64_t now)
{
    // Lines wait in the socket while the terminal is asked where the typed
    // line went: they cannot be shown above it until it answers.
    if (asking_terminal(*c) || width_changed(c, now)) return;
    char buffer[SEALED_MESSAGE_SIZE];
    // After a stop the socket is read to its end in one turn, so that what
    // it could not hold is told once its lines are shown.
    for (int i = 0; i < RECEIVES_PER_TURN || losses_untold(c->losses); ++i) {
        std::uint32_t dropped = c->losses.told;
        const ssize_t received = receive_datagram(c->socket, buffer, sizeof buffer, &dropped);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                tell_lost(c, losses_drained(&c->losses), now);
                return;
            }
            if (errno == ECONNREFUSED) {
                unreachable(c, now);
                continue;
            }
            if (errno == EPROTO && tell_keyed_failure(c)) return;
            if (!c->receive_error_told) {
                // Told once: the same error again says nothing new.
                char text[128];
                const int n = std::snprintf(text, sizeof text, "[-] receive error: %s", std::strerror(errno));
                screen_error(printed(text, sizeof text, n));
                c->receive_error_told = true;
            }
            c->receive_rest_ns = now + RECEIVE_REST_NS;
            return;
        }
        tell_lost(c, losses_heard(&c->losses, dropped), now);
        Seal seal_bytes{};
        const Seal* seal = take_seal(buffer, static_cast<std::size_t>(received), &seal_bytes);
        const std::string_view text = received_text(buffer, MESSAGE_SIZE);
        if (keyed_state() == Keyed::unkeyed && text == KEY_WANTED_TEXT) {
            tell_key_wanted(c);
            return;
        }
        const bool shown = login_heard(&c->login_state, seal, text, now);
        // A reply, a challenge or the proof goes at once: the proof before
        // the welcome shows, so that once the user (or a test) sees it, the
        // server has been shown the client receives, and sends it the
        // notices of whoever comes next.
        send_seals_due(c, now);
        take_arrival(c, buffer, seal, text, shown, false, now);
    }
}

void take_released(Client* c, std::int64_t now)
{
    bool shown = false;
    while (const HeldAnswer* held = login_released(&c->login_state, now, &shown)) {
        send_seals_due(c, now);
        char text[MESSAGE_SIZE] = {};
        std::memcpy(text, held->text, held->length);
        take_arrival(c, text, held->sealed ? &held->seal : nullptr, {text, held->length}, shown, true, now);
    }
}
