// Staying logged in. The server answers a login with a welcome and a chat
// line from an address it does not hold with a refusal; from those the
// client learns what the server holds: it sends refused lines again after a
// new login, keeps a server that welcomed it reminded, and tells its user
// when no server listens. Pure: times in, what to send out.
#pragma once

#include "protocol/answers.hpp"
#include "protocol/protocol.hpp"
#include "protocol/seal.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::int64_t SECOND_NS = 1000000000;

// A login this often lets a server that lost the client (it was restarted)
// register it again within seconds, so that an idle reader misses little;
// it keeps a NAT's or a stateful firewall's mapping too, which they forget
// after 30 s or more of silence, even when one login is lost. To a server it
// is one datagram in five seconds per participant, which it does not answer.
inline constexpr std::int64_t KEEP_ALIVE_NS = 5 * SECOND_NS;

// A login that no welcome answers goes again, this long after the first and
// twice as long after each try up to the keep-alive's pace, this many times
// in all (at 0, 1, 3, 7, 12 and 17 s), whatever else the server sends: a
// welcome lost on the way costs seconds, even when others' lines come
// first, and a server of another make, which never welcomes, gets five
// logins it takes as lines, once a run.
inline constexpr std::int64_t FIRST_TRY_WAIT_NS = SECOND_NS;
inline constexpr int LOGIN_TRIES = 6;

// A refused piece sent this long ago or less is sent again.
inline constexpr std::int64_t RESEND_WINDOW_NS = 30 * SECOND_NS;

// While no server listens, a login goes this often, so that the server
// registers the client under its name when it is back.
inline constexpr std::int64_t RETRY_NS = 3 * SECOND_NS;

// A login refused because another participant holds the name goes again
// once, this long after: the server asks the holder meanwhile and frees one
// whose client has ended (its port is closed), so that a client restarted
// under its own name gets it back. Still refused, or unanswered
// NAME_ANSWER_WAIT_NS after that try, the client takes another name: a
// server of this system that checks a holder of the name answers the try
// when the check ends, 1.5 s after the first refusal at most, with the name.
inline constexpr std::int64_t NAME_RETRY_NS = SECOND_NS;
inline constexpr std::int64_t NAME_ANSWER_WAIT_NS = 2 * SECOND_NS;

// The proof goes again until the server shows it has it (a datagram sealed
// with the session's token), first this long after the welcome, then twice
// as long after each, up to the longest wait: a proof lost on the way costs
// a quarter of a second, not the lines and notices an unproven client is
// not sent, and a server that has it is sent at most seven proofs, 48 bytes
// each. From the keep-alive on, which is sealed and so proves as much, none
// goes again.
inline constexpr std::int64_t PROOF_FIRST_WAIT_NS = SECOND_NS / 4;
inline constexpr std::int64_t PROOF_LONGEST_WAIT_NS = SECOND_NS;

// Once a server of this system has welcomed the client, an answer that
// would change what the client does (a refusal, a name in use, a welcome
// that starts another session) counts only with the session's seal: anyone
// can write the server's address on a datagram. One without it waits while
// a challenge asks the server whether it still holds the session, this
// many times this far apart (at 0, 300 and 600 ms); the server of this
// system replies at once. A reply within the wait shows the answer forged,
// and it is dropped; none shows that the server lost the session (it was
// restarted), and the answer is taken as it came: a restart costs a second.
inline constexpr int CHALLENGE_TRIES = 3;
inline constexpr std::int64_t CHALLENGE_GAP_NS = 300 * SECOND_NS / 1000;
inline constexpr std::int64_t CHALLENGE_WAIT_NS = SECOND_NS;

// The datagrams that wait for a challenge: a second of what a restarted
// server sends, which refuses each line of a burst (32 go at once), welcomes
// the login that follows and relays the others' lines; more are dropped.
inline constexpr std::size_t HELD_ANSWERS = 64;

// A login that draws no report of an unreachable port within this time has
// reached a server, even one that does not answer.
inline constexpr std::int64_t ANSWER_WAIT_NS = SECOND_NS;

// The pieces kept for sending again: far more than go between a piece and its refusal.
inline constexpr std::size_t SENT_PIECES = 64;

// A piece goes once, and after a refusal at most once again.
enum class Resend { none, due, done };

struct SentPiece {
    char text[MESSAGE_SIZE];
    std::size_t length;
    std::int64_t sent_ns;
    Resend resend;
};

// What the server has made of the logins: nothing yet, while more tries
// are due; lines relayed but no welcome, while more tries are due (a
// welcome lost, or a server of another make, which holds the client and is
// not told of the tries' end); a welcome; nothing to any try; the name
// refused as another's, while one more try goes; still refused after it, when
// the client is to take another name; or no other name left, when the client
// is not logged in and sends nothing more.
enum class Welcome { awaiting, relaying, given, none, name_taken, name_kept, refused };

// An answer without the session's seal, as it came, while a challenge asks
// whether it is the server's.
struct HeldAnswer {
    char text[MESSAGE_SIZE];
    std::size_t length;
    bool sealed;
    Seal seal;
};

// Whether the server still holds the session, while an answer without its
// seal waits: nothing is asked; a challenge is under way; or none was
// replied to, and the answers held are taken as they came.
enum class Check { none, asking, unanswered };

// Whether a server listens at the server's port, as far as the client
// knows: one does (it was heard, or nothing said otherwise); nothing does
// (the system reported so); or a login went since, which, unless another
// report comes, shows that one listens again.
enum class Reach { heard, gone, called };

struct Login {
    Welcome welcome;  // given: a server of this system, which takes a second login as a refresh
    int tries;        // logins sent while awaiting
    Reach reach;
    bool login_due;             // a login must go before any piece
    std::int64_t last_sent_ns;  // a login or a piece
    std::int64_t last_login_ns;
    std::int64_t retry_ns;        // while gone or called: when the next login goes
    std::int64_t answer_ns;       // while called: when it is taken as heard
    SentPiece sent[SENT_PIECES];  // a ring, the newest at next - 1
    std::size_t next;
    std::size_t count;
    std::size_t resend;  // how many pieces are due to be sent again
    // The session a server of this system started with its welcome: every
    // datagram to it is sealed with its token and run (see protocol/seal.hpp).
    char token[TOKEN_LENGTH];  // all NUL before such a welcome
    std::uint32_t run;
    bool server_sealed;          // the server has sealed a datagram with the session's token
    std::int64_t proved_ns;      // the session's welcome came then
    std::int64_t proof_next_ns;  // the proof goes (again) then, unless the server sealed
    std::int64_t proof_wait_ns;  // and the wait after that
    std::uint64_t
        nonce_state;  // the challenges' numbers come from it; the client seeds it with the system's randomness
    Check check;
    std::uint64_t challenge;  // the number of the challenge under way
    int challenge_tries;      // sent of it
    std::int64_t challenge_ns;
    HeldAnswer held[HELD_ANSWERS];
    std::size_t held_count;
    std::size_t held_next;  // the next to be taken, while unanswered
    std::size_t forged;     // datagrams without the session's seal that were dropped
    bool reply_due;         // the server challenged: a reply of its number goes at once
    std::uint64_t reply_number;
    std::int64_t name_taken_ns;  // the first refusal of the name as in use, while name_taken
    // The server has shown it numbers lines (an acknowledgement, a numbered
    // line, a newest, a gone): what it did not acknowledge goes again, so a
    // refusal only makes a login due. Kept across its sessions.
    bool acknowledges;
    // A welcome started a session other than the one the client was in,
    // and the server's run changed with it (it restarted): the client starts
    // its reading and numbering afresh (login_session_changed).
    bool session_changed;
    bool run_changed;
};

void login_sent(Login* login, std::int64_t now_ns);
void piece_sent(Login* login, std::string_view text, std::int64_t now_ns);

// A datagram from the server, whose text is `text`, with its seal or nullptr.
// Returns false when it is a refusal of a piece this client sent lately: a
// login and the refused piece with every later one are then due, and the
// datagram is not shown. A piece is sent again once: a refusal of one sent
// again makes a login due and is shown; one of a piece due to go again is
// not. A welcome that carries a token starts the session, and makes its
// proof due until a datagram sealed with its token comes.
// Once in a session: a challenge sealed with it makes its reply due; an
// answer without its seal, and what comes without it after, is held,
// returning false, while a challenge goes (login_released); once the server
// has sealed, any other datagram without the seal is dropped, returning false. The first refusal
// of the name as another's is shown, and starts the tries; the later ones
// are not.
bool login_heard(Login* login, const Seal* seal, std::string_view text, std::int64_t now_ns);

// The system reported that nothing listens at the server's port. Returns
// true when the user is to be told: the first report since the server was
// last heard.
bool login_unreachable(Login* login, std::int64_t now_ns);

// Whether a login must go now, by the clock (keep-alive, retry, another try
// for a welcome) or after a refusal.
bool login_due(Login* login, std::int64_t now_ns);

// Whether the user is to be told that no login was answered: once, when the
// last try has had its wait.
bool login_unanswered(Login* login, std::int64_t now_ns);

// Whether the name is to be given up: refused again after its try, or that
// try unanswered in time (the server's answers have a budget). The client
// then takes another name (login_renamed), or gives up when no longer name
// fits (login_no_name_left).
bool login_wants_another_name(Login* login, std::int64_t now_ns);

// The client logs in under another name now, as at the start.
void login_renamed(Login* login);

// No other name will do: the client is not logged in. Returns how many
// pieces that were to go again now go nowhere.
std::size_t login_no_name_left(Login* login);

// What becomes of a typed piece now: it goes; it waits, while the name is
// tried for; or it is not sent, the client not being logged in.
enum class PieceFate { send, hold, drop };
PieceFate login_piece_fate(const Login& login);

// What becomes of a private line now: it goes to a server that welcomed the
// client with a token, one of this system; it waits while the first login
// under the name has its second to be answered (the welcome may be on its
// way); else it is not sent, the server being of another make, or its
// welcome lost.
enum class PrivateFate { send, wait, refuse };
PrivateFate login_private_fate(const Login& login);

// The token of the server's welcome, which says it is of this system; an
// empty view before one.
std::string_view login_token(const Login& login);

// Whether a piece to send again is due: it goes before new pieces.
bool login_owes(const Login& login);

// Writes at out the seal of a datagram of kind to the server that started
// the session, with its number and previous; false, and nothing written,
// before one did.
bool login_seal(const Login& login, SealKind kind, char* out, std::uint64_t number = 0, std::uint64_t previous = 0);

// Whether the datagram is sealed with the session the client is in.
bool login_of_session(const Login& login, const Seal* seal);

// Whether a welcome started another session since last asked, and whether
// the server's run changed with it (*restarted).
bool login_session_changed(Login* login, bool* restarted);

// Writes at out a datagram of a seal alone that is due now, and returns
// whether one is: the reply to the server's challenge, a try of the
// client's challenge, or the proof, while the server has not shown it has it.
bool login_seal_due(Login* login, std::int64_t now_ns, char* out);

// The next answer held whose challenge no reply answered in time, taken now
// as login_heard would have taken it as it came (*shown is what it would
// have returned), or nullptr. Valid until the next call to login_heard or
// login_released.
const HeldAnswer* login_released(Login* login, std::int64_t now_ns, bool* shown);

// The next piece to send again, oldest first, or nullptr.
const SentPiece* login_next_resend(Login* login);

// When the clock next makes a login or a seal alone due, or settles a login
// sent while gone; INT64_MAX when never.
std::int64_t login_next_event_ns(const Login& login);
