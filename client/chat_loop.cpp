#include "client/chat_loop.hpp"

#include "client/clock.hpp"
#include "client/datagram.hpp"
#include "client/line_splitter.hpp"
#include "client/login.hpp"
#include "client/pacer.hpp"
#include "client/screen.hpp"
#include "client/terminal.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::string_view QUIT = "quit";

// How long the rest of an escape sequence may take before the Escape is
// taken as a key of its own. Terminals send a sequence in one piece.
constexpr std::int64_t ESCAPE_WAIT_NS = 50000000;

// How long a terminal may take to report where its cursor is; one that
// never answers costs this once per resize.
constexpr std::int64_t REPORT_WAIT_NS = 250000000;

// Widths are asked of the terminal at most this often, so that a line of
// many characters to learn holds back the lines that arrive only now and
// then; until asked, a character is drawn at the width the Unicode data gives.
constexpr std::int64_t PROBE_INTERVAL_NS = 250000000;

// After a receive error of an unexpected kind, the socket rests this long,
// so that an error that stays cannot make the loop spin.
constexpr std::int64_t RECEIVE_REST_NS = 100000000;

// Datagrams shown before the loop looks at its input again.
constexpr int RECEIVES_PER_TURN = 64;

constexpr std::string_view REQUEST_POSITION = "\033[6n";

// A pasted block of more lines than this is not sent before its user says so.
constexpr std::size_t PASTE_GUARD_LINES = 100;

// The most of one paste the client holds; lines beyond it are dropped, and said to be.
constexpr std::size_t PASTE_LIMIT = 16 << 20;

// The prompt: a line, then what stands before the username on the next row.
struct Prompt {
    std::string_view line;
    std::string_view before_text;
    std::string_view style;
};

Prompt prompt()
{
    if constexpr (EDITION == Edition::styled) {
        return {"Enter your username:\n", "\t", SGR_GREEN};
    } else {
        // "tour" as the plain edition has always printed it; scripts wait for these words.
        return {"Enter tour username:\n", "", ""};
    }
}

// The input not taken yet: what standard input gave, or a line finished in the editor.
struct Input {
    unsigned char bytes[EDIT_CAPACITY + 1];  // a line and its line end
    std::size_t length;
    std::size_t next;
    bool ended;
    std::string_view rest() const { return {reinterpret_cast<const char*>(bytes) + next, length - next}; }
};

// Keys read from the terminal, fed to the editor as the input takes lines.
struct Keys {
    unsigned char bytes[4 * 1024 + 64];  // room for 1024 bytes typed in another charset, as UTF-8
    std::size_t length;
    std::size_t next;
};

// Lines finished at the terminal, waiting for the pacer. While a paste is
// still coming, nothing of it goes: a long one is asked about first.
struct Outbox {
    std::string bytes;
    std::size_t next;
    bool holding;  // a paste is coming, from held_from on
    std::size_t held_from;
    std::size_t paste_lines;
    std::size_t dropped_lines;  // beyond PASTE_LIMIT
    std::string asked;          // a long paste, held until its user says whether to send it
    std::size_t asked_lines;
    bool asking;
    bool ended;  // the end-of-file key: the input ends once all has gone
};

// The username line as it is read: one byte past the limit shows where the cut falls.
struct Username {
    char typed[USERNAME_SIZE + 1];
    std::size_t length;
    bool read;  // its line end, or the end of the input, has come
    bool any;   // a byte of it came
};

struct Client {
    int socket;
    Endpoint server;
    Screen screen;
    Input input;
    Keys keys;
    Outbox outbox;
    Username username;
    bool logged_in;
    char login[USERNAME_SIZE];  // the login datagram
    LineSplitter splitter;
    Pacer pacer;
    Login login_state;
    bool awaiting_report;  // asked the terminal where its cursor is, after a resize
    bool probing_width;    // asked it where its cursor is after drawing a character alone
    char probed[32];       // that character
    std::size_t probed_length;
    bool resized_again;  // a resize came meanwhile: the answer is stale
    std::int64_t report_deadline_ns;
    std::int64_t next_probe_ns;   // no width is asked before then
    std::int64_t probe_again_ns;  // a width is still to be asked then; 0 when none
    std::int64_t escape_deadline_ns;
    std::int64_t receive_rest_ns;  // the socket rests until then
    bool receive_error_told;
    bool done;
    int status;
};

Client client;

// ---- showing -------------------------------------------------------------------

void say_unreachable(Client* c)
{
    char text[128];
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &c->server.address.sin_addr, address, sizeof address);
    const int n =
        std::snprintf(text, sizeof text, "[-] no server at %s:%d: lines are not delivered", address, c->server.port);
    screen_notice(&c->screen, {text, static_cast<std::size_t>(n)});
}

void unreachable(Client* c, std::int64_t now)
{
    if (login_unreachable(&c->login_state, now)) say_unreachable(c);
}

void print_confirmation(Client* c, std::string_view username)
{
    Frame& f = c->screen.frame;
    if constexpr (EDITION == Edition::styled) {
        for (const std::string_view piece : {std::string_view(SGR_RESET), std::string_view("Your username: "),
                                             std::string_view(SGR_GREEN), username, std::string_view(SGR_RESET)}) {
            frame_put(&f, piece);
        }
    } else {
        frame_put(&f, "Your username: ");
        frame_put(&f, username);
    }
    frame_put(&f, "\n");
    screen_flush(&c->screen);
}

void finish(Client* c, int status)
{
    c->done = true;
    c->status = status;
}

// The styled edition says goodbye as it leaves.
void leave_with_goodbye(Client* c)
{
    if constexpr (EDITION == Edition::styled) {
        static constexpr auto GOODBYE = join(SGR_GREEN, "you are exited.\n", SGR_RESET);
        frame_put(&c->screen.frame, GOODBYE);
    }
    screen_flush(&c->screen);
    finish(c, 0);
}

// ---- sending -------------------------------------------------------------------

void send_login(Client* c, std::int64_t now)
{
    const Sent sent = send_datagram(c->socket, c->login, sizeof c->login);
    login_sent(&c->login_state, now);
    if (sent.refused) unreachable(c, now);
    pacer_sent(&c->pacer, now);
}

void send_piece(Client* c, std::string_view text, std::int64_t now)
{
    char datagram[MESSAGE_SIZE];
    std::memset(datagram, 0, sizeof datagram);
    text.copy(datagram, text.size());
    // A lost datagram is not reported: the protocol has no acknowledgement.
    const Sent sent = send_datagram(c->socket, datagram, sizeof datagram);
    c->login_state.last_sent_ns = now;
    if (sent.refused) unreachable(c, now);
    pacer_sent(&c->pacer, now);
}

// What the editor finished goes into the input as the input takes it.
void refill_input(Client* c)
{
    Outbox& o = c->outbox;
    if (!c->screen.editing || c->input.next < c->input.length) return;
    const std::size_t end = o.holding ? o.held_from : o.bytes.size();
    if (o.next < end) {
        const std::size_t length = std::min(end - o.next, sizeof c->input.bytes);
        std::memcpy(c->input.bytes, o.bytes.data() + o.next, length);
        c->input.length = length;
        c->input.next = 0;
        o.next += length;
    }
    if (o.next == o.bytes.size() && !o.holding) {
        o.bytes.clear();
        o.next = 0;
        if (o.ended && !o.asking) c->input.ended = true;
    }
}

// The username is taken from the input; the login goes, at once.
void take_username(Client* c, std::int64_t now)
{
    Username& u = c->username;
    const std::string_view rest = c->input.rest();
    std::size_t taken = 0;
    while (taken < rest.size() && !u.read) {
        const char byte = rest[taken++];
        u.any = true;
        if (byte == '\n') {
            u.read = true;
        } else if (u.length < sizeof u.typed) {
            u.typed[u.length++] = byte;
        }
    }
    c->input.next += taken;
    if (c->input.ended && c->input.next == c->input.length && !u.read) {
        if (!u.any) {
            leave_with_goodbye(c);
            return;
        }
        u.read = true;
    }
    if (!u.read) return;
    const std::size_t kept = utf8_cut({u.typed, u.length}, USERNAME_SIZE - 1);
    std::memcpy(c->login, u.typed, kept);
    send_login(c, now);
    print_confirmation(c, {u.typed, kept});
    c->logged_in = true;
    splitter_start(&c->splitter, chat_text_room(kept));
    if (c->screen.editing) editor_set_prompt(&c->screen.editor, "", "");
}

// Sends what may go now: a login that is due, pieces to send again, then
// the input's pieces, each when the pacer lets it.
void send_due(Client* c, std::int64_t now)
{
    refill_input(c);
    if (!c->logged_in) {
        take_username(c, now);
        if (!c->logged_in) return;
    }
    while (!c->done) {
        refill_input(c);
        c->input.next += splitter_take(&c->splitter, c->input.rest());
        const bool input_taken = c->input.ended && c->input.next == c->input.length;
        if (input_taken) splitter_end_input(&c->splitter);
        const Piece piece = splitter_piece(&c->splitter);
        const bool login_now = login_due(&c->login_state, now);
        if (!login_now && !login_owes(c->login_state)) {
            if (!piece.ready) {
                if (input_taken) leave_with_goodbye(c);
                return;
            }
            if (EDITION == Edition::styled && piece.whole_line && piece.text == QUIT) {
                leave_with_goodbye(c);
                return;
            }
        }
        if (pacer_next_ns(c->pacer, now) > now) return;
        if (login_now) {
            send_login(c, now);
        } else if (const std::string_view proof = login_take_proof(&c->login_state); !proof.empty()) {
            send_datagram(c->socket, proof.data(), proof.size());
            pacer_sent(&c->pacer, now);
        } else if (const SentPiece* again = login_next_resend(&c->login_state)) {
            send_piece(c, {again->text, again->length}, now);
        } else {
            send_piece(c, piece.text, now);
            piece_sent(&c->login_state, piece.text, now);
            splitter_sent(&c->splitter, piece);
        }
    }
}

// ---- the terminal --------------------------------------------------------------

void resolve_resize(Client* c, Reported reported)
{
    c->awaiting_report = false;
    editor_set_screen_rows(&c->screen.editor, terminal_rows());
    editor_resized(&c->screen.editor, terminal_columns(), reported, &c->screen.frame);
    screen_flush(&c->screen);
}

void ask_position(Client* c, std::int64_t now)
{
    terminal_write(REQUEST_POSITION);
    c->awaiting_report = true;
    c->resized_again = false;
    c->report_deadline_ns = now + REPORT_WAIT_NS;
}

std::size_t lines_in(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Whether lines typed or pasted are still going out.
bool sending(const Client& c)
{
    return c.input.next < c.input.length || c.outbox.next < c.outbox.bytes.size() || c.splitter.length > 0 ||
           c.splitter.continued;
}

void say(Client* c, const char* format, std::size_t count)
{
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, count);
    screen_notice(&c->screen, {text, static_cast<std::size_t>(n)});
}

// Ctrl-C while lines are going out stops them, and says how many did not go.
void stop_sending(Client* c)
{
    std::size_t lines = lines_in(c->input.rest()) + lines_in(std::string_view(c->outbox.bytes).substr(c->outbox.next));
    const Piece piece = splitter_piece(&c->splitter);
    if (c->splitter.length > 0 || c->splitter.continued || piece.ready) ++lines;
    c->input.next = c->input.length;
    c->outbox.bytes.clear();
    c->outbox.next = 0;
    c->outbox.holding = false;
    splitter_start(&c->splitter, c->splitter.room);
    say(c, "[-] %zu lines not sent", lines);
}

void paste_started(Client* c)
{
    Outbox& o = c->outbox;
    o.holding = true;
    o.held_from = o.bytes.size();
    o.paste_lines = 0;
    o.dropped_lines = 0;
}

void paste_ended(Client* c)
{
    Outbox& o = c->outbox;
    o.holding = false;
    if (o.dropped_lines > 0) say(c, "[-] %zu pasted lines dropped: the paste is too long", o.dropped_lines);
    if (o.paste_lines <= PASTE_GUARD_LINES) return;
    o.asked.assign(o.bytes, o.held_from);
    o.bytes.resize(o.held_from);
    o.asked_lines = o.paste_lines;
    o.asking = true;
    say(c, "send %zu pasted lines? (y/n)", o.asked_lines);
}

// The answer to the question about a long paste: y sends it, n (or Ctrl-C)
// drops it; other keys wait for an answer.
void answer_paste(Client* c, unsigned char byte)
{
    Outbox& o = c->outbox;
    if (byte == 'y' || byte == 'Y') {
        o.bytes += o.asked;
    } else if (byte == 'n' || byte == 'N' || byte == 0x03) {
        say(c, "[-] %zu pasted lines not sent", o.asked_lines);
    } else {
        return;
    }
    o.asked.clear();
    o.asking = false;
}

// A line finished: into the outbox, unless a paste has grown too long.
void finished_line(Client* c)
{
    LineEditor& editor = c->screen.editor;
    Outbox& o = c->outbox;
    const std::string_view line = editor_line(editor);
    if (o.holding) {
        ++o.paste_lines;
        if (o.bytes.size() - o.held_from + line.size() + 1 > PASTE_LIMIT) {
            ++o.dropped_lines;
            --o.paste_lines;
        } else {
            o.bytes.append(line);
            o.bytes += '\n';
        }
    } else {
        o.bytes.append(line);
        o.bytes += '\n';
    }
    if (c->logged_in) editor_remember_line(&editor);
    editor_finish_line(&editor, &c->screen.frame);
    screen_flush(&c->screen);
}

void end_probe(Client* c, const Key* report);
void redraw(Client* c, std::int64_t now);
bool asking_terminal(const Client& c);

// Feeds the keys read to the editor. Returns whether the line needs drawing.
bool feed_keys(Client* c, std::int64_t now)
{
    LineEditor& editor = c->screen.editor;
    bool changed = false;
    while (c->keys.next < c->keys.length && !c->done && !c->outbox.ended) {
        const unsigned char byte = c->keys.bytes[c->keys.next++];
        if (c->outbox.asking) {
            answer_paste(c, byte);
            continue;
        }
        const bool was_pasting = editor.keys.pasting;
        switch (editor_feed(&editor, byte)) {
            case EditorEvent::editing:
                changed = true;
                break;
            case EditorEvent::position:
                if (c->probing_width) {
                    end_probe(c, &editor.report);
                    redraw(c, now);  // and the next character to learn, if any
                    break;
                }
                if (!c->awaiting_report) break;
                if (c->resized_again) {
                    ask_position(c, now);
                } else {
                    resolve_resize(c, {true, {editor.report.row - 1, editor.report.column - 1}});
                }
                break;
            case EditorEvent::line:
                if (c->awaiting_report) resolve_resize(c, {false, {}});
                finished_line(c);
                changed = false;
                break;
            case EditorEvent::ended:
                if (c->awaiting_report) resolve_resize(c, {false, {}});
                editor_finish_line(&editor, &c->screen.frame);
                screen_flush(&c->screen);
                c->outbox.ended = true;
                return false;
            case EditorEvent::interrupt:
                if (sending(*c)) {
                    stop_sending(c);
                } else {
                    terminal_raise(SIGINT);
                }
                break;
            case EditorEvent::quit:
                terminal_raise(SIGQUIT);
                break;
            case EditorEvent::suspend:
                terminal_raise(SIGTSTP);
                break;
        }
        if (!was_pasting && editor.keys.pasting) paste_started(c);
        if (was_pasting && !editor.keys.pasting) paste_ended(c);
    }
    if (editor_inside_sequence(editor) && c->keys.next == c->keys.length) {
        // A report the terminal was asked for may come in pieces, however
        // far apart: it is waited for whole until its deadline.
        c->escape_deadline_ns = asking_terminal(*c) && c->report_deadline_ns > now + ESCAPE_WAIT_NS
                                    ? c->report_deadline_ns
                                    : now + ESCAPE_WAIT_NS;
    }
    return changed;
}

// Whether the terminal has been asked where its cursor is and has not
// answered: nothing is drawn meanwhile, and lines wait in the socket.
bool asking_terminal(const Client& c) { return c.awaiting_report || c.probing_width; }

// A character of the typed line whose width terminals disagree on is drawn
// alone at the start of the line's first row, and the terminal asked where
// the cursor went: that is its width here.
void probe_width(Client* c, std::string_view character, std::int64_t now)
{
    editor_hide(&c->screen.editor, &c->screen.frame);
    frame_put(&c->screen.frame, character);
    frame_put(&c->screen.frame, REQUEST_POSITION);
    screen_flush(&c->screen);
    c->probed_length = character.copy(c->probed, sizeof c->probed);
    c->probing_width = true;
    c->report_deadline_ns = now + REPORT_WAIT_NS;
    c->next_probe_ns = now + PROBE_INTERVAL_NS;
}

// The answer, or none in time (the width guessed is kept then, so that it is
// not asked again); then the line is drawn with it.
void end_probe(Client* c, const Key* report)
{
    const std::string_view character{c->probed, c->probed_length};
    learn_width(character, report != nullptr ? report->column - 1 : character_width(character));
    c->probing_width = false;
    frame_put(&c->screen.frame, "\r\033[K");
    editor_show(&c->screen.editor, &c->screen.frame);
    screen_flush(&c->screen);
}

// A width that changed since the line was drawn, before its signal came:
// the terminal is asked at once, so that nothing is drawn at the old width.
bool width_changed(Client* c, std::int64_t now)
{
    if (!c->screen.editing || asking_terminal(*c) || terminal_columns() == c->screen.editor.columns) return false;
    ask_position(c, now);
    return true;
}

void redraw(Client* c, std::int64_t now)
{
    // Drawn once the terminal has answered.
    if (asking_terminal(*c) || width_changed(c, now)) return;
    const std::string_view uncertain = first_uncertain(editor_line(c->screen.editor));
    c->probe_again_ns = 0;
    if (!uncertain.empty() && now >= c->next_probe_ns) {
        probe_width(c, uncertain, now);
        return;
    }
    if (!uncertain.empty()) c->probe_again_ns = c->next_probe_ns;
    editor_refresh(&c->screen.editor, &c->screen.frame);
    screen_flush(&c->screen);
}

void read_input(Client* c, std::int64_t now)
{
    std::size_t length = 0;
    if (c->screen.editing) {
        const Read read = terminal_read(c->keys.bytes, sizeof c->keys.bytes, &length);
        if (read == Read::ended) {
            c->outbox.ended = true;  // what was typed still goes
            return;
        }
        c->keys.length = read == Read::bytes ? length : 0;
        c->keys.next = 0;
        c->escape_deadline_ns = 0;
        if (feed_keys(c, now)) redraw(c, now);
        return;
    }
    const Read read = terminal_read(c->input.bytes, sizeof c->input.bytes, &length);
    if (read == Read::ended) c->input.ended = true;
    c->input.length = read == Read::bytes ? length : 0;
    c->input.next = 0;
}

void take_signals(Client* c, std::int64_t now)
{
    const TerminalSignals s = terminal_take_signals();
    if (s.resumed || s.continued) {
        terminal_resume();
        c->awaiting_report = false;
        if (s.resumed) {
            editor_resumed(&c->screen.editor, &c->screen.frame);
            screen_flush(&c->screen);
        } else {
            redraw(c, now);
        }
    }
    if (s.resized) {
        if (c->awaiting_report) {
            c->resized_again = true;
        } else {
            ask_position(c, now);
        }
    }
}

// ---- receiving -----------------------------------------------------------------

void receive(Client* c, std::int64_t now)
{
    // Lines wait in the socket while the terminal is asked where the typed
    // line went: they cannot be shown above it until it answers.
    if (asking_terminal(*c) || width_changed(c, now)) return;
    char buffer[MESSAGE_SIZE];
    for (int i = 0; i < RECEIVES_PER_TURN; ++i) {
        const ssize_t received = receive_datagram(c->socket, buffer, sizeof buffer);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == ECONNREFUSED) {
                unreachable(c, now);
                continue;
            }
            if (!c->receive_error_told) {
                // Told once: the same error again says nothing new.
                char text[128];
                const int n = std::snprintf(text, sizeof text, "[-] receive error: %s", std::strerror(errno));
                screen_error({text, n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof text - 1)});
                c->receive_error_told = true;
            }
            c->receive_rest_ns = now + RECEIVE_REST_NS;
            return;
        }
        const std::string_view text = received_text(buffer, sizeof buffer);
        if (!login_heard(&c->login_state, buffer, static_cast<std::size_t>(received), text, now)) continue;
        screen_show_received(&c->screen, buffer, text.size());
    }
}

// ---- the loop ------------------------------------------------------------------

std::int64_t earliest(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

// The nearest time at which the loop has something to do without any input.
std::int64_t next_due_ns(const Client& c, std::int64_t now)
{
    std::int64_t due = INT64_MAX;
    if (c.logged_in) {
        std::int64_t send_at = login_next_event_ns(c.login_state);
        if (c.login_state.login_due || login_owes(c.login_state) || splitter_piece(&c.splitter).ready ||
            c.input.next < c.input.length || (c.outbox.next < c.outbox.bytes.size() && !c.outbox.holding)) {
            send_at = now;
        }
        // Nothing goes before the pacer lets it, so waiting for less would spin.
        const std::int64_t paced = pacer_next_ns(c.pacer, now);
        if (send_at != INT64_MAX && send_at < paced) send_at = paced;
        due = send_at;
    }
    if (asking_terminal(c)) due = earliest(due, c.report_deadline_ns);
    if (c.escape_deadline_ns != 0) due = earliest(due, c.escape_deadline_ns);
    if (c.receive_rest_ns != 0) due = earliest(due, c.receive_rest_ns);
    if (c.probe_again_ns != 0 && !asking_terminal(c)) due = earliest(due, c.probe_again_ns);
    return due;
}

// Whether the loop may read more input now: only once what it read has been
// taken, so that a huge pipe costs no more than one buffer.
bool wants_input(const Client& c)
{
    if (c.input.ended) return false;
    if (c.screen.editing) return !c.outbox.ended && c.keys.next == c.keys.length;
    return c.input.next == c.input.length;
}

void on_timers(Client* c, std::int64_t now)
{
    if (c->escape_deadline_ns != 0 && now >= c->escape_deadline_ns) {
        c->escape_deadline_ns = 0;
        editor_timed_out(&c->screen.editor);
    }
    if (c->receive_rest_ns != 0 && now >= c->receive_rest_ns) c->receive_rest_ns = 0;
    if (c->probe_again_ns != 0 && now >= c->probe_again_ns && !asking_terminal(*c)) redraw(c, now);
}

int timeout_ms(std::int64_t due, std::int64_t now)
{
    if (due == INT64_MAX) return -1;
    if (due <= now) return 0;
    const std::int64_t ms = (due - now + 999999) / 1000000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

int run_chat_loop(int socket, const Endpoint& server, bool editing)
{
    Client* c = &client;
    c->socket = socket;
    c->server = server;
    c->screen.editing = editing;
    const Prompt p = prompt();
    terminal_write(p.line);
    if (editing) {
        editor_start(&c->screen.editor, terminal_columns());
        editor_set_screen_rows(&c->screen.editor, terminal_rows());
        editor_set_prompt(&c->screen.editor, p.before_text, p.style);
        redraw(c, monotonic_ns());
    } else {
        terminal_write(p.before_text);
        terminal_write(p.style);
    }
    while (!c->done) {
        std::int64_t now = monotonic_ns();
        on_timers(c, now);
        // Keys are fed as the input takes lines, and lines are sent as the pacer lets them.
        for (;;) {
            send_due(c, now);
            const bool keys_waiting = c->keys.next < c->keys.length && !c->outbox.ended;
            if (c->done || !editing || !keys_waiting) break;
            if (feed_keys(c, now)) redraw(c, now);
        }
        if (c->done) break;

        enum { SIGNALS, SOCKET, INPUT };
        pollfd wait[3] = {{terminal_signals(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        // While the terminal is asked where its cursor is, lines wait: the
        // line's rows are not known until it answers.
        if (c->logged_in && !asking_terminal(*c) && c->receive_rest_ns == 0) wait[SOCKET].fd = c->socket;
        if (wants_input(*c)) wait[INPUT].fd = 0;
        if (poll(wait, 3, timeout_ms(next_due_ns(*c, now), now)) < 0) continue;  // interrupted
        now = monotonic_ns();
        if (wait[SIGNALS].revents != 0) take_signals(c, now);
        if (wait[SOCKET].revents != 0) receive(c, now);
        if (wait[INPUT].revents != 0) {
            read_input(c, now);
        } else if (asking_terminal(*c) && now >= c->report_deadline_ns) {
            // Nothing came in time: the terminal does not answer.
            if (c->probing_width) {
                end_probe(c, nullptr);
            } else {
                resolve_resize(c, {false, {}});
            }
        }
    }
    return c->status;
}
