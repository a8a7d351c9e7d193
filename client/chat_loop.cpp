#include "client/chat_loop.hpp"

#include "client/commands.hpp"

#include "client/clock.hpp"
#include "client/datagram.hpp"
#include "client/farewell.hpp"
#include "client/line_splitter.hpp"
#include "client/login.hpp"
#include "client/losses.hpp"
#include "client/mention.hpp"
#include "client/outbox.hpp"
#include "client/own_line.hpp"
#include "client/pacer.hpp"
#include "client/screen.hpp"
#include "client/terminal.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// How long the rest of an escape sequence may take before the Escape is
// taken as a key of its own. Terminals send a sequence in one piece.
constexpr std::int64_t ESCAPE_WAIT_NS = 50000000;

// How long a terminal may take to report where its cursor is; one that
// never answers costs this once per resize.
constexpr std::int64_t REPORT_WAIT_NS = 250000000;

// Widths are asked of the terminal at most this often, so that a line of
// many characters to learn holds back the lines that arrive only now and
// then; until asked, a character of the typed line is drawn at the width the
// Unicode data gives.
constexpr std::int64_t PROBE_INTERVAL_NS = 250000000;

// A received line with a character to learn waits for one width at most,
// and no longer than this after it arrived: then it is shown with what is
// still unlearned at the most columns it may take, which a line of many
// such characters, asked at the pace above, would otherwise wait seconds for.
constexpr std::int64_t UNCERTAIN_WAIT_NS = PROBE_INTERVAL_NS;

// After a receive error of an unexpected kind, the socket rests this long,
// so that an error that stays cannot make the loop spin.
constexpr std::int64_t RECEIVE_REST_NS = 100000000;

// Datagrams shown before the loop looks at its input again.
constexpr int RECEIVES_PER_TURN = 64;

constexpr std::string_view REQUEST_POSITION = "\033[6n";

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
    bool ended;  // the end-of-file key: the input ends once all has gone
};

// Where the client is with its username: the first line of the input.
enum class Stage {
    unnamed,   // nothing of the username has come
    naming,    // some of it has, not its line end
    chatting,  // it went in the login; lines are chat
};

// The username line as it is read: one byte past the limit shows where the cut falls.
struct Username {
    char typed[USERNAME_SIZE + 1];
    std::size_t length;
};

// What the terminal has been asked, one question at a time: where its
// cursor is, which tells where the typed line went. Nothing is drawn and
// lines wait until it answers or the deadline passes.
enum class Question {
    none,
    resized,        // after a resize
    resized_again,  // another resize came meanwhile: the answer to come is stale
    cluster_width,  // after drawing a character alone: its width
    // Before an arrival is drawn over a typed line of several rows while a
    // resize may be under way: where the cursor is tells whether the
    // terminal rewrapped the line at a width the client has not been told of.
    before_arrival,
    unseen_resize,  // it did: nothing is drawn until the new size is known
};

// A resize signal this recent, or a report that disagreed, means more may
// come: a terminal such as tmux rewraps its rows at once and tells the
// program up to a quarter of a second later.
constexpr std::int64_t RESIZE_UNDER_WAY_NS = 1000000000;

// How long an arrival waits for the size of a resize the terminal has made
// but not told of; then the line is drawn as the report says it stands.
constexpr std::int64_t UNSEEN_RESIZE_WAIT_NS = 1000000000;

struct Asked {
    Question question;
    std::int64_t deadline_ns;
    char cluster[32];  // the character whose width is asked
    std::size_t cluster_length;
    Position reported;     // unseen_resize: where the cursor was found
    bool arrival_cleared;  // the next arrival may be drawn without asking
};

// Lines that arrived while the terminal took no output, to show once it
// does: minutes of a busy chat. Beyond that the oldest give way, counted.
inline constexpr std::size_t LINES_WAITING = 4096;

struct WaitingLines {
    char text[LINES_WAITING][MESSAGE_SIZE];
    std::size_t length[LINES_WAITING];
    std::int64_t arrived_ns[LINES_WAITING];
    std::size_t first;
    std::size_t count;
    std::size_t dropped;
    bool first_probed;  // a width of the first line has been asked: it waits no more for one
};

struct Client {
    int socket;
    Endpoint server;
    Screen screen;
    Input input;
    Keys keys;
    Outbox outbox;
    Stage stage;
    Username username;
    char login[USERNAME_SIZE];   // the login datagram
    char wanted[USERNAME_SIZE];  // the name the user asked for, until a welcome under another is told
    std::size_t wanted_length;
    LineSplitter splitter;
    Pacer pacer;
    Login login_state;
    Asked asked;
    std::int64_t next_probe_ns;  // no width is asked before then
    std::int64_t escape_deadline_ns;
    std::int64_t receive_rest_ns;  // the socket rests until then
    bool receive_error_told;
    NameBook names;             // seen since the start, for Tab to complete
    Losses losses;              // datagrams the system dropped, as told
    WaitingLines waiting;       // arrived while the terminal took no output
    std::int64_t resized_ns;    // the last resize signal; 0 for none
    bool redraw_due;            // keys changed the line while output waited
    Line paste_draft;           // the typed line as a paste began
    bool bell;                  // a mention rings the terminal's bell
    DueBucket bell_rings_pace;  // at most once a second
    bool done;
    int status;
};

Client client;

// ---- showing -------------------------------------------------------------------

// A notice of what the server did not do, format naming its address for %s.
void say_of_server(Client* c, const char* format)
{
    char text[128 + ADDRESS_TEXT_SIZE];
    char address[ADDRESS_TEXT_SIZE];
    address_text(c->server.address, address, sizeof address);
    const int n = std::snprintf(text, sizeof text, format, address);
    screen_notice(&c->screen, printed(text, sizeof text, n));
}

void unreachable(Client* c, std::int64_t now)
{
    if (login_unreachable(&c->login_state, now)) say_of_server(c, "[-] no server at %s: lines are not delivered");
}

void print_confirmation(Client* c, std::string_view username)
{
    Frame& f = c->screen.frame;
    const bool styled = !RULES.name_style.empty();
    if (styled) frame_put(&f, SGR_RESET);
    frame_put(&f, "Your username: ");
    frame_put(&f, RULES.name_style);
    frame_put(&f, username);
    if (styled) frame_put(&f, SGR_RESET);
    frame_put(&f, "\n");
    screen_flush(&c->screen);
}

void finish(Client* c, int status)
{
    c->done = true;
    c->status = status;
}

// The edition's goodbye, if any, as the client leaves.
void leave_with_goodbye(Client* c)
{
    frame_put(&c->screen.frame, RULES.goodbye);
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

// A piece sent shows as the others see it: the user's name, the local time
// of day, the text; at a terminal, and in the log either way.
void show_sent(Client* c, std::string_view text)
{
    char own[OWN_LINE_SIZE];
    const std::size_t length = compose_sent_line(RULES.line, {c->screen.own_name, c->screen.own_name_length},
                                                 local_time_of_day(std::time(nullptr)).text, text, own, sizeof own);
    if (length > 0) screen_show_own(&c->screen, own, length);
}

void send_piece(Client* c, std::string_view text, std::int64_t now)
{
    char datagram[MESSAGE_SIZE];
    fill_datagram(datagram, sizeof datagram, text);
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
    const std::string_view ready = outbox_ready(o);
    if (!ready.empty()) {
        const std::size_t length = ready.copy(reinterpret_cast<char*>(c->input.bytes), sizeof c->input.bytes);
        c->input.length = length;
        c->input.next = 0;
        outbox_taken(&o, length);
    }
    if (c->keys.ended && !outbox_holds_lines(o) && o.paste == Paste::none) c->input.ended = true;
}

// The login goes under username, at once, and what follows is chat.
void log_in_as(Client* c, std::string_view username, std::int64_t now)
{
    fill_datagram(c->login, sizeof c->login, username);
    c->wanted_length = username.copy(c->wanted, sizeof c->wanted);
    screen_set_own_name(&c->screen, username);
    send_login(c, now);
    print_confirmation(c, username);
    c->stage = Stage::chatting;
    splitter_start(&c->splitter, chat_text_room(username.size()));
    if (c->screen.editing) editor_set_prompt(&c->screen.editor, "", "");
}

// The username is taken from the input; the login goes, at once.
void take_username(Client* c, std::int64_t now)
{
    Username& u = c->username;
    const std::string_view rest = c->input.rest();
    std::size_t taken = 0;
    bool read = false;  // its line end, or the end of the input, has come
    while (taken < rest.size() && !read) {
        const char byte = rest[taken++];
        c->stage = Stage::naming;
        if (byte == '\n') {
            read = true;
        } else if (u.length < sizeof u.typed) {
            u.typed[u.length++] = byte;
        }
    }
    c->input.next += taken;
    if (c->input.ended && c->input.next == c->input.length && !read) {
        if (c->stage == Stage::unnamed) {
            leave_with_goodbye(c);
            return;
        }
        read = true;
    }
    if (!read) return;
    // A name the login cannot hold whole: at a terminal it is refused and
    // asked for again; from a file, where the next line is a chat line, it
    // is cut at a character boundary, and the user told.
    const bool overlong = u.length > USERNAME_SIZE - 1;
    if (overlong && c->screen.editing) {
        screen_notice(&c->screen, "[-] a username takes at most 49 bytes: type a shorter one");
        u.length = 0;
        c->stage = Stage::unnamed;
        return;
    }
    if (action_name({u.typed, u.length}) && c->screen.editing) {
        screen_notice(&c->screen, "[-] a username cannot start with \"* \", which marks an action: type another");
        u.length = 0;
        c->stage = Stage::unnamed;
        return;
    }
    if (overlong) screen_notice(&c->screen, "[-] the username is cut to its first 49 bytes");
    log_in_as(c, {u.typed, utf8_cut({u.typed, u.length}, USERNAME_SIZE - 1)}, now);
}

// Why a private line is not sent, or nothing: only a server that welcomed the
// client with a token, one of this system, keeps it to its addressee (one of
// another make would show it to everyone), and only whole, in one piece (the
// pieces after the first would go to everyone).
std::string_view private_refusal(const Client& c, const Piece& piece)
{
    if (c.splitter.continued || private_line(piece.text).name.empty()) return {};
    if (login_token(c.login_state).empty()) {
        return "[-] not sent: this server keeps no line private, and would show it to everyone";
    }
    if (!piece.whole_line) return "[-] not sent: a private line is sent whole, in one datagram: shorten it";
    return {};
}

constexpr std::string_view NOT_LOGGED_IN = "[-] not sent: not logged in";

// The name is another's: the client logs in under it with one '_' more, as
// IRC clients do, while the login holds it; the user is told once welcomed.
void take_another_name(Client* c)
{
    const std::string_view current{c->login};
    if (current.size() + 1 > USERNAME_SIZE - 1) {
        const std::size_t not_sent = login_no_name_left(&c->login_state);
        char text[128 + USERNAME_SIZE];
        const int n = std::snprintf(text, sizeof text,
                                    "[-] the name %.*s is in use, and so is each with _ after it that a login "
                                    "holds: not logged in; start again under another name",
                                    static_cast<int>(c->wanted_length), c->wanted);
        screen_notice(&c->screen, printed(text, sizeof text, n));
        for (std::size_t i = 0; i < not_sent; ++i) screen_notice(&c->screen, NOT_LOGGED_IN);
        return;
    }
    char next[USERNAME_SIZE];
    const std::size_t length = current.copy(next, sizeof next);
    next[length] = '_';
    fill_datagram(c->login, sizeof c->login, {next, length + 1});
    screen_set_own_name(&c->screen, {next, length + 1});
    // A piece held meanwhile is cut anew, if need be, for the longer name.
    c->splitter.room = chat_text_room(length + 1);
    login_renamed(&c->login_state);
}

// A welcome under another name than the one asked for: said once.
void tell_name_taken(Client* c)
{
    const std::string_view current{c->login};
    if (current == std::string_view{c->wanted, c->wanted_length}) return;
    char text[64 + 2 * USERNAME_SIZE];
    const int n =
        std::snprintf(text, sizeof text, "[-] the name %.*s is in use: logged in as %.*s",
                      static_cast<int>(c->wanted_length), c->wanted, static_cast<int>(current.size()), current.data());
    screen_notice(&c->screen, printed(text, sizeof text, n));
    c->wanted_length = current.copy(c->wanted, sizeof c->wanted);
}

// Sends what may go now: a login that is due, pieces to send again, then
// the input's pieces, each when the pacer lets it.
void send_due(Client* c, std::int64_t now)
{
    refill_input(c);
    if (c->stage != Stage::chatting) {
        take_username(c, now);
        if (c->stage != Stage::chatting) return;
    }
    if (login_unanswered(&c->login_state, now)) {
        say_of_server(c, "[-] no welcome from %s to the login: lines may not be delivered");
    }
    if (login_wants_another_name(&c->login_state, now)) take_another_name(c);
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
            if (!RULES.quit_word.empty() && piece.whole_line && piece.text == RULES.quit_word) {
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
            switch (login_piece_fate(c->login_state)) {
                case PieceFate::send:
                    if (const std::string_view refused = private_refusal(*c, piece); !refused.empty()) {
                        screen_notice(&c->screen, refused);
                        splitter_drop_line(&c->splitter);
                        continue;
                    }
                    send_piece(c, piece.text, now);
                    piece_sent(&c->login_state, piece.text, now);
                    if (!piece.whole_line || shows_as_said(piece.text)) show_sent(c, piece.text);
                    break;
                case PieceFate::hold:
                    return;  // until the name is had, or given up
                case PieceFate::drop:
                    // Said once per line, at its first piece: nothing of it is drawn as said.
                    if (!c->splitter.continued) screen_notice(&c->screen, NOT_LOGGED_IN);
                    break;
            }
            splitter_sent(&c->splitter, piece);
        }
    }
}

// ---- the terminal --------------------------------------------------------------

void resolve_resize(Client* c, Reported reported)
{
    c->asked.question = Question::none;
    editor_set_screen_rows(&c->screen.editor, terminal_rows());
    editor_resized(&c->screen.editor, terminal_columns(), reported, &c->screen.frame);
    screen_flush(&c->screen);
}

void ask_position(Client* c, std::int64_t now)
{
    terminal_write(REQUEST_POSITION);
    c->asked.question = Question::resized;
    c->asked.deadline_ns = now + REPORT_WAIT_NS;
}

// Whether lines typed or pasted are still going out.
bool sending(const Client& c)
{
    return c.input.next < c.input.length || outbox_holds_lines(c.outbox) || c.splitter.length > 0 ||
           c.splitter.continued;
}

void say(Client* c, const char* format, std::size_t count)
{
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, count);
    screen_notice(&c->screen, printed(text, sizeof text, n));
}

// Ctrl-C while lines are going out stops them, and says how many did not go.
void stop_sending(Client* c)
{
    std::size_t lines = lines_in(c->input.rest()) + outbox_stop(&c->outbox);
    const Piece piece = splitter_piece(&c->splitter);
    if (c->splitter.length > 0 || c->splitter.continued || piece.ready) ++lines;
    c->input.next = c->input.length;
    splitter_start(&c->splitter, c->splitter.room);
    say(c, "[-] %zu lines not sent", lines);
}

void paste_ended(Client* c)
{
    const PasteEnded ended = outbox_paste_ended(&c->outbox);
    if (ended.dropped > 0) say(c, "[-] %zu pasted lines dropped: the paste is too long", ended.dropped);
    if (ended.asked > 0) say(c, "send %zu pasted lines? (y/n)", ended.asked);
}

// The answer to the question about a long paste; other keys wait for one.
void answer_paste(Client* c, unsigned char key)
{
    const std::size_t lines = c->outbox.asked_lines;
    if (outbox_answer(&c->outbox, key) != Answer::drop) return;
    say(c, "[-] %zu pasted lines not sent", lines);
    editor_restore_line(&c->screen.editor, c->paste_draft, &c->screen.frame);
    screen_flush(&c->screen);
}

// A line finished: into the outbox, unless a paste has grown too long, or
// the client's own command, which sends nothing.
void finished_line(Client* c)
{
    LineEditor& editor = c->screen.editor;
    const TypedLine typed = c->stage == Stage::chatting ? read_typed_line(editor_line(editor))
                                                        : TypedLine{Typed::chat, editor_line(editor)};
    if (typed.kind == Typed::chat) outbox_line(&c->outbox, typed.text);
    if (c->stage == Stage::chatting) editor_remember_line(&editor);
    // A chat line leaves the screen until it is sent, and then shows in the
    // chat's form, piece by piece as the others see it; a pasted line that is
    // never sent never shows. The quit word and the username stay as typed.
    if (c->stage == Stage::chatting && typed.text != RULES.quit_word) {
        editor_take_line(&editor, &c->screen.frame);
    } else {
        editor_finish_line(&editor, &c->screen.frame);
    }
    screen_flush(&c->screen);
    if (typed.kind == Typed::help) {
        for (const std::string_view line : HELP_LINES) screen_notice(&c->screen, line);
    }
}

void end_probe(Client* c, int column);
void redraw(Client* c, std::int64_t now);
bool asking_terminal(const Client& c);
void show_waiting(Client* c, std::int64_t now);

// The terminal told where its cursor is: the answer to the question asked.
void answered(Client* c, Position reported, std::int64_t now)
{
    switch (c->asked.question) {
        case Question::none:
            break;  // asked by no one: a stale or a typed answer
        case Question::resized:
            resolve_resize(c, {true, reported});
            show_waiting(c, now);
            break;
        case Question::resized_again:
            ask_position(c, now);
            break;
        case Question::cluster_width:
            end_probe(c, reported.column);
            show_waiting(c, now);  // the line that waited for it, if any
            redraw(c, now);        // and the next character to learn, if any
            break;
        case Question::before_arrival:
            // Where the client drew it: the line stands as drawn. Elsewhere
            // the terminal rewrapped it at a width not yet told of: the
            // arrival waits for that width, so that no row it does not
            // know of is cleared.
            if (reported.column == editor_drawn(c->screen.editor).cursor.column) {
                c->asked.question = Question::none;
                c->asked.arrival_cleared = true;
                show_waiting(c, now);
            } else {
                c->asked.question = Question::unseen_resize;
                c->asked.reported = reported;
                c->asked.deadline_ns = now + UNSEEN_RESIZE_WAIT_NS;
            }
            break;
        case Question::unseen_resize:
            break;  // the size is awaited, not an answer
    }
}

// A line finished or the input ended before the terminal answered after a
// resize: the line is drawn at the new width without its answer.
void resolve_unanswered_resize(Client* c)
{
    if (c->asked.question == Question::resized || c->asked.question == Question::resized_again) {
        resolve_resize(c, {false, {}});
    } else if (c->asked.question == Question::unseen_resize) {
        resolve_resize(c, {true, c->asked.reported});
    }
}

// Feeds the keys read to the editor. Returns whether the line needs drawing.
bool feed_keys(Client* c, std::int64_t now)
{
    LineEditor& editor = c->screen.editor;
    bool changed = false;
    while (c->keys.next < c->keys.length && !c->done && !c->keys.ended) {
        const unsigned char byte = c->keys.bytes[c->keys.next++];
        if (c->outbox.paste == Paste::asking) {
            answer_paste(c, byte);
            continue;
        }
        switch (editor_feed(&editor, byte)) {
            case EditorEvent::editing:
                changed = true;
                break;
            case EditorEvent::position:
                answered(c, editor_reported(editor), now);
                break;
            case EditorEvent::line:
                resolve_unanswered_resize(c);
                finished_line(c);
                changed = false;
                break;
            case EditorEvent::ended:
                resolve_unanswered_resize(c);
                editor_finish_line(&editor, &c->screen.frame);
                screen_flush(&c->screen);
                c->keys.ended = true;
                return false;
            case EditorEvent::interrupt:
                // As a shell's line editor takes it: lines going out stop,
                // a line with text is cleared, and on an empty line the
                // client ends.
                if (sending(*c)) {
                    stop_sending(c);
                } else if (editor_clear_line(&editor)) {
                    changed = true;
                } else {
                    if (changed) redraw(c, now);  // the screen ends as the line last stood
                    terminal_raise(SIGINT);
                }
                break;
            case EditorEvent::quit:
                terminal_raise(SIGQUIT);
                break;
            case EditorEvent::suspend:
                terminal_raise(SIGTSTP);
                break;
            case EditorEvent::paste_started:
                // What was typed before the paste, which a declined paste gives back.
                c->paste_draft = editor.line;
                outbox_paste_started(&c->outbox);
                break;
            case EditorEvent::paste_ended:
                paste_ended(c);
                break;
        }
    }
    if (editor_inside_sequence(editor) && c->keys.next == c->keys.length) {
        // A report the terminal was asked for may come in pieces, however
        // far apart: it is waited for whole until its deadline.
        c->escape_deadline_ns = asking_terminal(*c) && c->asked.deadline_ns > now + ESCAPE_WAIT_NS
                                    ? c->asked.deadline_ns
                                    : now + ESCAPE_WAIT_NS;
    }
    return changed;
}

// Whether the terminal has been asked where its cursor is and has not
// answered: nothing is drawn meanwhile, and lines wait in the socket.
bool asking_terminal(const Client& c) { return c.asked.question != Question::none; }

// A character of the typed line whose width terminals disagree on is drawn
// alone at the start of the line's first row, and the terminal asked where
// the cursor went: that is its width here.
void probe_width(Client* c, std::string_view character, std::int64_t now)
{
    editor_hide(&c->screen.editor, &c->screen.frame);
    frame_put(&c->screen.frame, character);
    frame_put(&c->screen.frame, REQUEST_POSITION);
    screen_flush(&c->screen);
    c->asked.cluster_length = character.copy(c->asked.cluster, sizeof c->asked.cluster);
    c->asked.question = Question::cluster_width;
    c->asked.deadline_ns = now + REPORT_WAIT_NS;
    c->next_probe_ns = now + PROBE_INTERVAL_NS;
}

// The answer, the column the cursor went to, or none in time (-1: the width
// guessed is kept then, so that it is not asked again); then the line is
// drawn with it.
void end_probe(Client* c, int column)
{
    const std::string_view character{c->asked.cluster, c->asked.cluster_length};
    learn_width(character, column >= 0 ? column : character_width(character));
    c->asked.question = Question::none;
    frame_put(&c->screen.frame, "\r\033[K");
    editor_show(&c->screen.editor, &c->screen.frame);
    screen_flush(&c->screen);
}

// A width that changed since the line was drawn, before its signal came:
// the terminal is asked at once, so that nothing is drawn at the old width.
bool width_changed(Client* c, std::int64_t now)
{
    if (!c->screen.editing || asking_terminal(*c) || terminal_columns() == editor_columns(c->screen.editor))
        return false;
    ask_position(c, now);
    return true;
}

void redraw(Client* c, std::int64_t now)
{
    // Drawn once the terminal has answered; while it takes no output, once
    // it takes it again.
    if (asking_terminal(*c) || width_changed(c, now)) return;
    if (terminal_output_waits()) {
        c->redraw_due = true;
        return;
    }
    const std::string_view uncertain = first_uncertain(editor_line(c->screen.editor));
    if (!uncertain.empty() && now >= c->next_probe_ns) {
        probe_width(c, uncertain, now);
        return;
    }
    editor_refresh(&c->screen.editor, &c->screen.frame);
    screen_flush(&c->screen);
}

void read_input(Client* c, std::int64_t now)
{
    std::size_t length = 0;
    if (c->screen.editing) {
        const Read read = terminal_read(c->keys.bytes, sizeof c->keys.bytes, &length);
        if (read == Read::ended) {
            c->keys.ended = true;  // what was typed still goes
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
        losses_continued(&c->losses, dropped_now(c->socket));
        terminal_resume();
        if (c->asked.question != Question::cluster_width) c->asked.question = Question::none;
        if (s.resumed) {
            editor_resumed(&c->screen.editor, &c->screen.frame);
            screen_flush(&c->screen);
        } else {
            redraw(c, now);
        }
    }
    if (s.resized) {
        c->resized_ns = now;
        switch (c->asked.question) {
            case Question::none:
            case Question::unseen_resize:  // the size awaited has come
                ask_position(c, now);
                break;
            case Question::resized:
            case Question::resized_again:
            case Question::cluster_width:
            case Question::before_arrival:
                // The answer to come was drawn at the old width: it is asked again.
                c->asked.question = Question::resized_again;
                break;
        }
    }
}

// ---- receiving -----------------------------------------------------------------

void show_received(Client* c, char* text, std::size_t length, std::int64_t now)
{
    const bool mentioned = screen_show_received(&c->screen, text, length);
    if (mentioned && c->bell && bell_due(&c->bell_rings_pace, now)) screen_bell(&c->screen);
}

// A line kept until it can be shown (the terminal takes no output, or is
// asked the width of a character in it), the oldest given up when there is
// no more room. It is made harmless first, so that a character of it can be
// drawn alone to learn its width.
void wait_to_show(WaitingLines* w, std::string_view text, std::int64_t now)
{
    if (w->count == LINES_WAITING) {
        w->first = (w->first + 1) % LINES_WAITING;
        --w->count;
        ++w->dropped;
        w->first_probed = false;
    }
    const std::size_t slot = (w->first + w->count++) % LINES_WAITING;
    w->length[slot] = filter_for_display(w->text[slot], text.copy(w->text[slot], MESSAGE_SIZE)).length;
    w->arrived_ns[slot] = now;
}

// When the first waiting line is next to ask a width, or is to be shown
// without one; INT64_MAX when it waits for no width.
std::int64_t first_line_probe_ns(const Client& c)
{
    const WaitingLines& w = c.waiting;
    if (w.count == 0 || w.first_probed || first_uncertain({w.text[w.first], w.length[w.first]}).empty()) {
        return INT64_MAX;
    }
    const std::int64_t given_up = w.arrived_ns[w.first] + UNCERTAIN_WAIT_NS;
    return c.next_probe_ns < given_up ? c.next_probe_ns : given_up;
}

// Lines the system dropped before the one just read, said where they would
// have stood: after the lines that wait to be shown, if any.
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
        if (c->waiting.count > 0) {
            wait_to_show(&c->waiting, printed(text, sizeof text, n), now);
        } else {
            screen_notice(&c->screen, printed(text, sizeof text, n));
        }
    }
}

void probe_width(Client* c, std::string_view character, std::int64_t now);

// Whether an arrival drawn now might clear rows the client does not know
// of: the typed line has several rows, and a resize may be under way.
bool resize_may_be_under_way(const Client& c, std::int64_t now)
{
    return c.screen.editing && c.resized_ns != 0 && now - c.resized_ns < RESIZE_UNDER_WAY_NS &&
           layout_rows(editor_drawn(c.screen.editor)) > 1;
}

void ask_before_arrival(Client* c, std::int64_t now)
{
    terminal_write(REQUEST_POSITION);
    c->asked.question = Question::before_arrival;
    c->asked.deadline_ns = now + REPORT_WAIT_NS;
}

// Shows the lines that wait, in order, as far as the terminal lets: a line
// with a character whose width terminals disagree on once this one has said
// it, as for the typed line, so that the line is wrapped where the terminal
// draws it. Then what was given up is said.
void show_waiting(Client* c, std::int64_t now)
{
    WaitingLines& w = c->waiting;
    while (w.count > 0) {
        if (terminal_output_waits() || asking_terminal(*c)) return;
        const std::string_view line{w.text[w.first], w.length[w.first]};
        if (first_line_probe_ns(*c) != INT64_MAX && now < w.arrived_ns[w.first] + UNCERTAIN_WAIT_NS) {
            if (now < c->next_probe_ns) return;
            probe_width(c, first_uncertain(line), now);
            w.first_probed = true;
            return;
        }
        if (resize_may_be_under_way(*c, now) && !c->asked.arrival_cleared) {
            ask_before_arrival(c, now);
            return;
        }
        c->asked.arrival_cleared = false;
        show_received(c, w.text[w.first], w.length[w.first], now);
        w.first = (w.first + 1) % LINES_WAITING;
        --w.count;
        w.first_probed = false;
    }
    if (w.dropped > 0) {
        say(c, "[-] %zu lines not shown: the terminal was not taking output", w.dropped);
        w.dropped = 0;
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
    char buffer[MESSAGE_SIZE];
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
        const std::string_view text = received_text(buffer, sizeof buffer);
        if (!login_heard(&c->login_state, buffer, static_cast<std::size_t>(received), text, now)) continue;
        if (text.substr(0, WELCOME_PREFIX.size()) == WELCOME_PREFIX) {
            if (!login_token(c->login_state).empty()) farewell_arm(c->socket, login_token(c->login_state));
            tell_name_taken(c);
        }
        names_in_text(&c->names, text);
        if (c->screen.editing && (terminal_output_waits() || c->waiting.count > 0 || !first_uncertain(text).empty() ||
                                  resize_may_be_under_way(*c, now))) {
            wait_to_show(&c->waiting, text, now);
            show_waiting(c, now);
        } else {
            show_received(c, buffer, text.size(), now);
        }
    }
}

// ---- the loop ------------------------------------------------------------------

std::int64_t earliest(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

// When a width is next to be asked, for the first waiting line or the typed
// line, or that line shown without it: derived from what waits, so that no
// redraw or arrival can lose it. INT64_MAX while none is to be asked, or
// nothing can be drawn.
std::int64_t probe_due_ns(const Client& c)
{
    if (!c.screen.editing || asking_terminal(c) || terminal_output_waits()) return INT64_MAX;
    std::int64_t due = first_line_probe_ns(c);
    if (!first_uncertain(editor_line(c.screen.editor)).empty()) due = earliest(due, c.next_probe_ns);
    return due;
}

// The nearest time at which the loop has something to do without any input.
std::int64_t next_due_ns(const Client& c, std::int64_t now)
{
    std::int64_t due = INT64_MAX;
    if (c.stage == Stage::chatting) {
        std::int64_t send_at = login_next_event_ns(c.login_state);
        // Pieces held while the name is tried for wait for the login, not the pacer.
        const bool pieces_go =
            login_piece_fate(c.login_state) != PieceFate::hold &&
            (splitter_piece(&c.splitter).ready || c.input.next < c.input.length || !outbox_ready(c.outbox).empty());
        if (c.login_state.login_due || login_owes(c.login_state) || pieces_go) send_at = now;
        // Nothing goes before the pacer lets it, so waiting for less would spin.
        const std::int64_t paced = pacer_next_ns(c.pacer, now);
        if (send_at != INT64_MAX && send_at < paced) send_at = paced;
        due = send_at;
    }
    if (asking_terminal(c)) due = earliest(due, c.asked.deadline_ns);
    if (c.escape_deadline_ns != 0) due = earliest(due, c.escape_deadline_ns);
    if (c.receive_rest_ns != 0) due = earliest(due, c.receive_rest_ns);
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

void on_timers(Client* c, std::int64_t now)
{
    if (c->escape_deadline_ns != 0 && now >= c->escape_deadline_ns) {
        c->escape_deadline_ns = 0;
        // A lone Escape may have left a search: the line it leaves is drawn.
        editor_timed_out(&c->screen.editor);
        redraw(c, now);
    }
    if (c->receive_rest_ns != 0 && now >= c->receive_rest_ns) c->receive_rest_ns = 0;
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
    c->screen.editing = editing;
    c->screen.colour = colours_wanted(isatty(STDOUT_FILENO) != 0);
    outbox_start(&c->outbox);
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
        on_timers(c, now);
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
        if (c->stage == Stage::chatting && !asking_terminal(*c) && c->receive_rest_ns == 0) {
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
        } else if (asking_terminal(*c) && now >= c->asked.deadline_ns) {
            // Nothing came in time: the terminal does not answer.
            if (c->asked.question == Question::cluster_width) {
                end_probe(c, -1);
            } else if (c->asked.question == Question::before_arrival) {
                c->asked.question = Question::none;
                c->asked.arrival_cleared = true;
            } else if (c->asked.question == Question::unseen_resize) {
                resolve_resize(c, {true, c->asked.reported});
            } else {
                resolve_resize(c, {false, {}});
            }
            show_waiting(c, now);
        }
    }
    return c->status;
}
