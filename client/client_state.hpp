// The client's state while it runs, one value that the parts of its loop
// share: what it has read and is sending, what it has asked its terminal,
// the lines that wait, its login. The loop (chat_loop.cpp) owns it; each
// part takes it by pointer: sending.cpp, at_terminal.cpp, receiving.cpp.
#pragma once

#include "client/line_editor.hpp"
#include "client/line_splitter.hpp"
#include "client/login.hpp"
#include "client/losses.hpp"
#include "client/names_seen.hpp"
#include "client/outbox.hpp"
#include "client/pacer.hpp"
#include "client/question.hpp"
#include "client/reading.hpp"
#include "client/screen.hpp"
#include "client/unacked.hpp"
#include "client/waiting_lines.hpp"
#include "protocol/protocol.hpp"
#include "startup/endpoint.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The time of a deadline that is not set: it never comes.
inline constexpr std::int64_t NEVER = INT64_MAX;

// Where is the cursor: the terminal answers with a report of its position.
inline constexpr std::string_view REQUEST_POSITION = "\033[6n";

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
    Reading reading;   // the server's lines, shown in its order
    bool has_all_due;  // a newest found nothing missing: an empty ask tells the server so
    Unacked unacked;   // the user's lines in the session, until the server takes them
    Asked asked;
    std::int64_t next_probe_ns;       // no width is asked before then
    std::int64_t escape_deadline_ns;  // NEVER while no sequence is under way
    std::int64_t receive_rest_ns;     // the socket rests until then; NEVER while it does not
    bool receive_error_told;
    NameBook names;                          // seen since the start, for Tab to complete
    Losses losses;                           // datagrams the system dropped, as told
    WaitingLines waiting;                    // arrived while the terminal took no output
    std::optional<std::int64_t> resized_ns;  // the last resize signal
    bool redraw_due;                         // keys changed the line while output waited
    Line paste_draft;                        // the typed line as a paste began
    bool bell;                               // a mention rings the terminal's bell
    DueBucket bell_rings_pace;               // at most once a second
    bool done;
    int status;
};

// ---- sending.cpp: the login and the lines typed, as the pacer lets them

// Sends what may go now: a login that is due, pieces to send again, then
// the input's pieces, each when the pacer lets it.
void send_due(Client* c, std::int64_t now);

// Sends the datagrams of a seal alone that are due: a reply to the server's
// challenge, the client's own challenge, the proof.
void send_seals_due(Client* c, std::int64_t now);

// The login goes under username, at once, and what follows is chat.
void log_in_as(Client* c, std::string_view username, std::int64_t now);

// The system reported that nothing listens at the server's port: said once.
void unreachable(Client* c, std::int64_t now);

// With a room key, a session that failed for good (the server does not
// accept the key, or takes none) is said once, and ends the client with
// status 1. Returns whether it did.
bool tell_keyed_failure(Client* c);

// Without a key, the server's word that its room takes keyed participants
// alone: said once, and the client ends with status 1.
void tell_key_wanted(Client* c);

// Whether the piece ready waits for the login, not the pacer: every piece
// while the name is tried for, a private line until the welcome says
// whether the server keeps it private.
bool piece_waits(const Client& c);

// A welcome under another name than the one asked for: said once.
void tell_name_taken(Client* c);

// When the user's lines in the session next have something to do: go, go
// again, be told undelivered, or be let go; NEVER when nothing is kept.
std::int64_t unacked_due_ns(const Client& c);

// A new session started: the lines not acknowledged go again in it, and a
// restart is said, once.
void start_numbering_afresh(Client* c, bool restarted);

// ---- at_terminal.cpp: keys in, and the typed line and the questions asked of the terminal

// Reads what standard input has: keys to the editor, or lines.
void read_input(Client* c, std::int64_t now);

// Feeds the keys read to the editor. Returns whether the line needs drawing.
bool feed_keys(Client* c, std::int64_t now);

// The signals the loop acts on: a stop and a continue, a resize.
void take_signals(Client* c, std::int64_t now);

// Draws the typed line, once the terminal may be drawn on and has said the
// widths it is to say first.
void redraw(Client* c, std::int64_t now);

// What the question asked of the terminal makes due.
void perform(Client* c, Step step, std::int64_t now);

// Whether the terminal has been asked where its cursor is and has not
// answered: nothing is drawn meanwhile, and lines wait in the socket.
bool asking_terminal(const Client& c);

// Asks the width of a character terminals disagree on.
void probe_width(Client* c, std::string_view character, std::int64_t now);

// Whether the terminal's width changed before its signal came: it is then asked at once.
bool width_changed(Client* c, std::int64_t now);

// ---- receiving.cpp: what arrives, shown in order as far as the terminal lets

// Receives what the socket holds, a turn's worth.
void receive(Client* c, std::int64_t now);

// Takes the answers held for a challenge that no reply answered in time,
// as they came: the server lost the session.
void take_released(Client* c, std::int64_t now);

// Shows the lines that wait, in order, as far as the terminal lets.
void show_waiting(Client* c, std::int64_t now);

// Shows what the server's order lets show now: lines held behind a gap that
// closed, and what a gap lost, where it stood.
void show_in_order(Client* c, std::int64_t now);

// The terminal takes output again: what waited goes.
void output_ready(Client* c, std::int64_t now);
