// The client's sending: the username and its login, and the lines typed
// or piped, cut into pieces and sent as the pacer and the login let them,
// each shown as the others see it.
#include "client/client_state.hpp"

#include "client/commands.hpp"
#include "client/datagram.hpp"
#include "client/line_text.hpp"
#include "client/own_line.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"
#include "startup/failure.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// A notice of what the server did not do, format naming its address for %s.
void say_of_server(Client* c, const char* format)
{
    char text[128 + ADDRESS_TEXT_SIZE];
    char address[ADDRESS_TEXT_SIZE];
    address_text(c->server.address, address, sizeof address);
    const int n = std::snprintf(text, sizeof text, format, address);
    screen_notice(&c->screen, printed(text, sizeof text, n));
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

// Sends the datagram of size bytes at body, sealed as kind with its number
// once a server of this system has started the session.
Sent send_sealed(Client* c, const char* body, std::size_t size, SealKind kind, std::uint64_t number = 0)
{
    char datagram[SEALED_MESSAGE_SIZE];
    std::memcpy(datagram, body, size);
    const bool sealed = login_seal(c->login_state, kind, datagram + size, number);
    return send_datagram(c->socket, datagram, size + (sealed ? SEAL_SIZE : 0));
}

void send_login(Client* c, std::int64_t now)
{
    const Sent sent = send_sealed(c, c->login, sizeof c->login, SealKind::login);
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

// A piece goes, with its number in the session (0 outside one).
void send_piece(Client* c, std::string_view text, std::uint64_t number, std::int64_t now)
{
    char datagram[MESSAGE_SIZE];
    fill_datagram(datagram, sizeof datagram, text);
    const Sent sent = send_sealed(c, datagram, sizeof datagram, SealKind::line, number);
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
    const char* ask_again = overlong ? "[-] a username takes at most 49 bytes: type a shorter one"
                            : action_name({u.typed, u.length})
                                ? "[-] a username cannot start with \"* \", which marks an action: type another"
                                : nullptr;
    if (ask_again != nullptr && c->screen.editing) {
        screen_notice(&c->screen, ask_again);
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
// pieces after the first would go to everyone) whose message, marked
// private, no server cuts.
std::string_view private_refusal(const Client& c, const Piece& piece)
{
    const PrivateLine line = private_line(piece.text);
    if (c.splitter.continued || line.name.empty()) return {};
    if (login_private_fate(c.login_state) == PrivateFate::refuse) {
        return "[-] not sent: this server keeps no line private, and would show it to everyone";
    }
    if (!piece.whole_line || PRIVATE_MARK.size() + line.text.size() > c.splitter.room) {
        return "[-] not sent: a private line is sent whole, in one datagram: shorten it";
    }
    return {};
}

constexpr std::string_view NOT_LOGGED_IN = "[-] not sent: not logged in";

// In a session with a server of this system every piece is numbered and
// kept until the server takes it; outside one (a server of another make,
// or before the welcome) pieces go once, as they always have.
bool in_session(const Client& c) { return !login_token(c.login_state).empty(); }

// A piece kept to go, numbered, after those kept. A server that has not
// shown it acknowledges has had its chance to by the time a line would be
// told undelivered: what went is let go, so that the bound never gives up
// a line toward a server that does not number them.
void keep_numbered(Client* c, std::string_view text, std::int64_t now)
{
    if (!c->login_state.acknowledges && c->unacked.count == UNACKED_LINES) unacked_let_go(&c->unacked, NEVER);
    unacked_add(&c->unacked, text, now);
}

// The next numbered piece due goes, as the pacer lets it: a new one, or,
// toward a server that acknowledges, those not acknowledged again in order
// when their timeout ran out. Returns whether one went.
bool send_numbered(Client* c, std::int64_t now)
{
    Unacked& u = c->unacked;
    if (!in_session(*c) || login_piece_fate(c->login_state) != PieceFate::send) return false;
    if (!c->login_state.acknowledges && u.to_send == u.count) return false;
    if (pacer_next_ns(c->pacer, now) > now) return false;
    std::uint64_t number = 0;
    const UnackedLine* line = unacked_to_send(&u, now, &number);
    if (line == nullptr) return false;
    send_piece(c, {line->text, line->length}, number, now);
    unacked_sent(&u, now);
    return true;
}

// Where no terminal says how wide a row is: the width terminals start at.
constexpr int NOTICE_COLUMNS = 80;

// "[-] not delivered yet: TEXT…", the text cut to fit one row.
void tell_undelivered(Client* c, std::string_view text)
{
    constexpr std::string_view prefix = "[-] not delivered yet: ";
    constexpr std::string_view ellipsis = "\u2026";
    const int columns = c->screen.editing ? editor_columns(c->screen.editor) : NOTICE_COLUMNS;
    const int room = columns - static_cast<int>(prefix.size()) - 1;  // the ellipsis takes a column
    std::size_t end = 0;
    for (int used = 0; end < text.size();) {
        const std::size_t next = next_boundary(text, end);
        used += widest_width(text.substr(end, next - end));
        if (used > room) break;
        end = next;
    }
    char told[prefix.size() + MESSAGE_SIZE + ellipsis.size()];
    std::size_t length = prefix.copy(told, prefix.size());
    length += text.copy(told + length, end);
    if (end < text.size()) length += ellipsis.copy(told + length, ellipsis.size());
    screen_notice(&c->screen, {told, length});
}

// What becomes of the lines kept, by the clock: toward a server that
// acknowledges, those long unacknowledged are told and those given up for
// want of room said; toward one that has not, what went is let go.
void tend_numbered(Client* c, std::int64_t now)
{
    Unacked& u = c->unacked;
    if (!c->login_state.acknowledges) {
        unacked_let_go(&u, now - TELL_NS + 1);
        return;
    }
    while (const UnackedLine* line = unacked_to_tell(&u, now)) tell_undelivered(c, {line->text, line->length});
    if (const std::uint64_t given_up = unacked_given_up(&u); given_up > 0) {
        char text[128];
        const int n =
            std::snprintf(text, sizeof text, "[-] %llu lines not delivered: more than %zu waited for the server",
                          static_cast<unsigned long long>(given_up), UNACKED_LINES);
        screen_notice(&c->screen, printed(text, sizeof text, n));
    }
}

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

}  // namespace

void unreachable(Client* c, std::int64_t now)
{
    if (login_unreachable(&c->login_state, now)) say_of_server(c, "[-] no server at %s: lines are not delivered");
}

void send_seals_due(Client* c, std::int64_t now)
{
    char seal[SEAL_SIZE];
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    for (;;) {
        // An ask goes in a session only, where alone lines are numbered.
        const bool has_all = c->has_all_due && reading_next_event_ns(c->reading) == INT64_MAX;
        if (has_all) from = to = c->reading.seen;
        c->has_all_due = false;
        const bool due =
            login_seal_due(&c->login_state, now, seal) || ((has_all || reading_ask(&c->reading, now, &from, &to)) &&
                                                           login_seal(c->login_state, SealKind::ask, seal, from, to));
        if (!due) return;
        if (send_datagram(c->socket, seal, sizeof seal).refused) unreachable(c, now);
        pacer_sent(&c->pacer, now);
    }
}

bool tell_keyed_failure(Client* c)
{
    const Keyed state = keyed_state();
    if (c->done || (state != Keyed::key_refused && state != Keyed::no_key_here)) return false;
    say_of_server(c, state == Keyed::key_refused ? "[-] the server at %s does not accept this key"
                                                 : "[-] the server at %s takes no room key: nothing was sent");
    finish(c, EXIT_FAILED);
    return true;
}

void tell_key_wanted(Client* c)
{
    say_of_server(c, "[-] the server at %s wants a room key");
    finish(c, EXIT_FAILED);
}

std::int64_t unacked_due_ns(const Client& c)
{
    const Unacked& u = c.unacked;
    if (c.login_state.acknowledges) return unacked_next_event_ns(u);
    if (u.to_send < u.count) return u.last_sent_ns;
    return u.sent > 0 ? u.lines[u.head].kept_ns + TELL_NS : NEVER;
}

void start_numbering_afresh(Client* c, bool restarted)
{
    reading_restart(&c->reading);
    // A server that never acknowledged is sent again what it refused, as ever.
    if (!c->login_state.acknowledges) unacked_let_go(&c->unacked, NEVER);
    unacked_new_session(&c->unacked);
    if (!restarted) return;
    screen_notice(&c->screen, "[-] the server restarted: lines sent while it went down may be missing");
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

bool piece_waits(const Client& c)
{
    if (login_piece_fate(c.login_state) == PieceFate::hold) return true;
    const Piece piece = splitter_piece(&c.splitter);
    return piece.ready && !c.splitter.continued && !private_line(piece.text).name.empty() &&
           login_private_fate(c.login_state) == PrivateFate::wait;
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
    send_seals_due(c, now);
    tend_numbered(c, now);
    while (!c->done) {
        refill_input(c);
        c->input.next += splitter_take(&c->splitter, c->input.rest());
        const bool input_taken = c->input.ended && c->input.next == c->input.length;
        if (input_taken) splitter_end_input(&c->splitter);
        const Piece piece = splitter_piece(&c->splitter);
        const bool login_now = login_due(&c->login_state, now);
        if (!login_now && send_numbered(c, now)) continue;
        if (!login_now && !login_owes(c->login_state)) {
            if (!piece.ready) {
                // Pieces to go again once the name is had wait for it, or for
                // the word that they go nowhere; numbered ones go first once.
                if (input_taken && c->login_state.resend == 0 && c->unacked.to_send == c->unacked.count) {
                    leave_with_goodbye(c);
                }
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
        } else if (const SentPiece* again = login_next_resend(&c->login_state)) {
            if (in_session(*c)) {
                keep_numbered(c, {again->text, again->length}, now);
            } else {
                send_piece(c, {again->text, again->length}, 0, now);
            }
        } else {
            switch (login_piece_fate(c->login_state)) {
                case PieceFate::send:
                    if (piece_waits(*c)) return;  // a private line, until the welcome says where it may go
                    if (const std::string_view refused = private_refusal(*c, piece); !refused.empty()) {
                        screen_notice(&c->screen, refused);
                        splitter_drop_line(&c->splitter);
                        continue;
                    }
                    if (in_session(*c)) {
                        keep_numbered(c, piece.text, now);
                    } else {
                        send_piece(c, piece.text, 0, now);
                    }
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
