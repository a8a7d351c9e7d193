#include "client/login.hpp"

#include "protocol/text.hpp"

#include <algorithm>
#include <cstring>

namespace {

SentPiece& nth_newest(Login* login, std::size_t n)
{
    return login->sent[(login->next + SENT_PIECES - 1 - n) % SENT_PIECES];
}

// Whether the server's refusal names this piece: the server shows its text
// neutralised, and cuts it only when it would not fit its answer.
bool names(std::string_view refused, const SentPiece& piece)
{
    char shown[MESSAGE_SIZE];
    std::memcpy(shown, piece.text, piece.length);
    const std::string_view text{shown, neutralise(shown, piece.length)};
    const bool cut = REFUSAL_PREFIX.size() + refused.size() == MESSAGE_SIZE - 1;
    return refused == text || (cut && text.substr(0, refused.size()) == refused);
}

// When the next try for a welcome is due, after the tries sent.
std::int64_t next_try_ns(const Login& login)
{
    const std::int64_t wait = FIRST_TRY_WAIT_NS << (login.tries > 0 ? login.tries - 1 : 0);
    return login.last_login_ns + (wait < KEEP_ALIVE_NS ? wait : KEEP_ALIVE_NS);
}

bool trying(const Login& login) { return login.welcome == Welcome::awaiting || login.welcome == Welcome::relaying; }

void write_session_seal(const Login& login, SealKind kind, std::uint64_t number, char* out, std::uint64_t previous = 0)
{
    Seal seal{kind, login.run, number, previous, 0, {}};
    std::memcpy(seal.token, login.token, TOKEN_LENGTH);
    write_seal(out, seal);
}

// The piece goes again once, unless it already is to or did.
void send_again(Login* login, SentPiece& piece)
{
    if (piece.resend != Resend::none) return;
    piece.resend = Resend::due;
    ++login->resend;
}

}  // namespace

void login_sent(Login* login, std::int64_t now_ns)
{
    login->last_sent_ns = now_ns;
    login->last_login_ns = now_ns;
    login->login_due = false;
    // A login while the server is gone is no try for a welcome, but the
    // first under a name is: its tries then go on when the server is back.
    if (trying(*login) && (login->reach == Reach::heard || login->tries == 0)) ++login->tries;
    if (login->reach != Reach::heard) {
        login->reach = Reach::called;
        login->retry_ns = now_ns + RETRY_NS;
        login->answer_ns = now_ns + ANSWER_WAIT_NS;
    }
}

void piece_sent(Login* login, std::string_view text, std::int64_t now_ns)
{
    login->last_sent_ns = now_ns;
    SentPiece& piece = login->sent[login->next];
    piece.length = text.copy(piece.text, sizeof piece.text);
    piece.sent_ns = now_ns;
    piece.resend = Resend::none;
    login->next = (login->next + 1) % SENT_PIECES;
    if (login->count < SENT_PIECES) ++login->count;
}

bool login_of_session(const Login& login, const Seal* seal)
{
    return seal != nullptr && !login_token(login).empty() && seal_token(*seal) == login_token(login) &&
           seal->run == login.run;
}

namespace {

// Whether a seal of the session shows that its server numbers lines.
bool shows_numbering(const Seal& seal)
{
    return seal.kind == SealKind::ack || seal.kind == SealKind::newest || seal.kind == SealKind::gone ||
           seal.acked > 0 || (seal.kind == SealKind::text && seal.number > 0);
}

// Whether the client would act on text: log in again, resend, take another
// name or start another session.
bool acts_on(std::string_view text)
{
    return text.substr(0, REFUSAL_PREFIX.size()) == REFUSAL_PREFIX || !name_in_use(text).empty() ||
           text.substr(0, WELCOME_PREFIX.size()) == WELCOME_PREFIX;
}

// The next of the challenges' numbers (splitmix64): unknown to anyone who
// cannot see the traffic, to whom the seed is unknown.
std::uint64_t next_nonce(std::uint64_t* state)
{
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// The answer waits for the challenge, which starts unless one is under way.
void hold(Login* login, const Seal* seal, std::string_view text, std::int64_t now_ns)
{
    if (login->held_count == HELD_ANSWERS) {
        ++login->forged;  // more than a restarted server sends in a second
        return;
    }
    HeldAnswer& held = login->held[login->held_count++];
    held.length = text.copy(held.text, sizeof held.text);
    held.sealed = seal != nullptr;
    if (seal != nullptr) held.seal = *seal;
    if (login->check != Check::none) return;
    login->check = Check::asking;
    login->challenge = next_nonce(&login->nonce_state);
    login->challenge_tries = 0;
    login->challenge_ns = now_ns;
}

bool act_on(Login* login, const Seal* seal, std::string_view text, std::int64_t now_ns)
{
    login->reach = Reach::heard;
    if (text.substr(0, WELCOME_PREFIX.size()) == WELCOME_PREFIX) {
        login->welcome = Welcome::given;
        if (seal != nullptr && seal->kind == SealKind::welcome) {
            if (!login_token(*login).empty() && seal_token(*seal) != login_token(*login)) {
                login->session_changed = true;
                login->run_changed = login->run_changed || seal->run != login->run;
            }
            std::memcpy(login->token, seal->token, TOKEN_LENGTH);
            login->run = seal->run;
            login->server_sealed = false;
            login->proved_ns = now_ns;
            login->proof_next_ns = now_ns;
            login->proof_wait_ns = PROOF_FIRST_WAIT_NS;
        }
    }
    if (!name_in_use(text).empty()) {
        // Refused again after its try: still another's. The client says
        // what it makes of it, so the server's words are not shown.
        if (login->welcome == Welcome::name_taken && login->last_login_ns > login->name_taken_ns) {
            login->welcome = Welcome::name_kept;
        } else if (login->welcome != Welcome::name_taken && login->welcome != Welcome::name_kept) {
            login->welcome = Welcome::name_taken;
            login->name_taken_ns = now_ns;
            // Pieces that went after the login went to a server that did not
            // hold the client, whose refusals of them its answer budget may
            // have kept back: each goes again once the client has a name
            // (from a server that acknowledges, as any it did not acknowledge).
            for (std::size_t n = 0;
                 !login->acknowledges && n < login->count && nth_newest(login, n).sent_ns >= login->last_login_ns;
                 ++n) {
                send_again(login, nth_newest(login, n));
            }
        }
        return false;
    }
    // A relayed line: the server holds the client, and, not having
    // welcomed it, may be of another make, or its welcome was lost. The
    // tries go on, and their end is not told.
    if (login->welcome == Welcome::awaiting && !is_server_answer(text)) login->welcome = Welcome::relaying;
    if (text.substr(0, REFUSAL_PREFIX.size()) != REFUSAL_PREFIX) return true;
    const std::string_view refused = text.substr(REFUSAL_PREFIX.size());
    // The newest piece it names: the server refuses a line as it comes, and
    // a text said twice was most lately said last.
    for (std::size_t n = 0; n < login->count; ++n) {
        SentPiece& piece = nth_newest(login, n);
        if (now_ns - piece.sent_ns > RESEND_WINDOW_NS) break;
        if (!names(refused, piece)) continue;
        // While the name is tried for, its own try is the login that goes.
        if (login_piece_fate(*login) != PieceFate::hold) login->login_due = true;
        // A server that acknowledges is sent again what it did not take,
        // once the client is logged in again.
        if (login->acknowledges) return false;
        // Sent again once already: not again, and its user is told. One
        // due to go again already (its refusal came with another's) says
        // nothing new.
        if (piece.resend == Resend::done) return true;
        // It and every piece after it went to a server that did not hold the
        // client; each is sent again once.
        for (std::size_t later = 0; later <= n; ++later) send_again(login, nth_newest(login, later));
        return false;
    }
    return true;
}

}  // namespace

bool login_heard(Login* login, const Seal* seal, std::string_view text, std::int64_t now_ns)
{
    const bool seal_alone = seal != nullptr && (seal->kind == SealKind::challenge || seal->kind == SealKind::reply ||
                                                seal->kind == SealKind::ack || seal->kind == SealKind::newest ||
                                                seal->kind == SealKind::gone);
    if (seal_alone && !login_of_session(*login, seal)) {
        ++login->forged;  // of no session of the client's: nothing to show
        return false;
    }
    if (login_token(*login).empty()) return act_on(login, seal, text, now_ns);
    if (login_of_session(*login, seal)) {
        // The server has the proof.
        login->server_sealed = true;
        login->proof_next_ns = INT64_MAX;
        if (shows_numbering(*seal)) login->acknowledges = true;
        switch (seal->kind) {
            case SealKind::ack:
            case SealKind::newest:
            case SealKind::gone:
                return false;  // the client's reading and numbering take them
            case SealKind::challenge:
                login->reply_due = true;
                login->reply_number = seal->number;
                return false;
            case SealKind::reply:
                // The server holds the session: what waited was forged.
                if (login->check == Check::asking && seal->number == login->challenge) {
                    login->forged += login->held_count;
                    login->held_count = 0;
                    login->check = Check::none;
                }
                return false;
            default:
                return act_on(login, seal, text, now_ns);
        }
    }
    // While a challenge asks, what comes without the seal waits with the
    // answer: a restarted server's lines follow its welcome, and show once
    // its session is taken.
    if (acts_on(text) || login->check != Check::none) {
        hold(login, seal, text, now_ns);
        return false;
    }
    // What the server sends, once it has the proof, it seals: this is
    // another's, written with the server's address.
    if (login->server_sealed) {
        ++login->forged;
        return false;
    }
    return act_on(login, seal, text, now_ns);
}

const HeldAnswer* login_released(Login* login, std::int64_t now_ns, bool* shown)
{
    if (login->check == Check::asking && now_ns >= login->challenge_ns + CHALLENGE_WAIT_NS) {
        login->check = Check::unanswered;
        login->held_next = 0;
    }
    if (login->check != Check::unanswered) return nullptr;
    if (login->held_next == login->held_count) {
        login->check = Check::none;
        login->held_count = 0;
        return nullptr;
    }
    const HeldAnswer& held = login->held[login->held_next++];
    *shown = act_on(login, held.sealed ? &held.seal : nullptr, {held.text, held.length}, now_ns);
    return &held;
}

bool login_unreachable(Login* login, std::int64_t now_ns)
{
    const bool news = login->reach == Reach::heard;
    login->reach = Reach::gone;
    if (news) login->retry_ns = now_ns + RETRY_NS;
    return news;
}

bool login_due(Login* login, std::int64_t now_ns)
{
    if (login->reach == Reach::called && now_ns >= login->answer_ns) login->reach = Reach::heard;
    if (login->login_due) return true;
    if (login->reach != Reach::heard) return now_ns >= login->retry_ns;
    switch (login->welcome) {
        case Welcome::awaiting:
        case Welcome::relaying:
            return login->tries > 0 && login->tries < LOGIN_TRIES && now_ns >= next_try_ns(*login);
        case Welcome::given:
            return now_ns - login->last_sent_ns >= KEEP_ALIVE_NS;
        case Welcome::none:
        case Welcome::name_kept:
        case Welcome::refused:
            return false;
        case Welcome::name_taken:
            return login->last_login_ns <= login->name_taken_ns && now_ns - login->name_taken_ns >= NAME_RETRY_NS;
    }
    return false;
}

bool login_unanswered(Login* login, std::int64_t now_ns)
{
    if (login->welcome != Welcome::awaiting || login->reach != Reach::heard || login->tries < LOGIN_TRIES) return false;
    if (now_ns < next_try_ns(*login)) return false;
    login->welcome = Welcome::none;
    return true;
}

bool login_wants_another_name(Login* login, std::int64_t now_ns)
{
    // A try the server did not answer (its answers have a budget) counts as refused.
    if (login->welcome == Welcome::name_taken && now_ns - login->name_taken_ns >= NAME_RETRY_NS + NAME_ANSWER_WAIT_NS) {
        login->welcome = Welcome::name_kept;
    }
    return login->welcome == Welcome::name_kept;
}

void login_renamed(Login* login)
{
    login->welcome = Welcome::awaiting;
    login->tries = 0;
    login->login_due = true;
}

std::size_t login_no_name_left(Login* login)
{
    login->welcome = Welcome::refused;
    const std::size_t not_sent = login->resend;
    for (std::size_t n = 0; n < login->count; ++n) {
        if (nth_newest(login, n).resend == Resend::due) nth_newest(login, n).resend = Resend::done;
    }
    login->resend = 0;
    return not_sent;
}

PieceFate login_piece_fate(const Login& login)
{
    switch (login.welcome) {
        case Welcome::awaiting:  // the server may be of another make, which never welcomes
        case Welcome::relaying:
        case Welcome::given:
        case Welcome::none:
            return PieceFate::send;
        case Welcome::name_taken:
        case Welcome::name_kept:
            return PieceFate::hold;
        case Welcome::refused:
            return PieceFate::drop;
    }
    return PieceFate::send;
}

const SentPiece* login_next_resend(Login* login)
{
    if (login->resend == 0 || login_piece_fate(*login) != PieceFate::send) return nullptr;
    for (std::size_t n = login->count; n-- > 0;) {
        SentPiece& piece = nth_newest(login, n);
        if (piece.resend != Resend::due) continue;
        piece.resend = Resend::done;
        --login->resend;
        return &piece;
    }
    login->resend = 0;
    return nullptr;
}

std::string_view login_token(const Login& login)
{
    if (login.token[0] == '\0') return {};
    return {login.token, TOKEN_LENGTH};
}

PrivateFate login_private_fate(const Login& login)
{
    if (!login_token(login).empty()) return PrivateFate::send;
    if (login.welcome == Welcome::awaiting && login.tries <= 1) return PrivateFate::wait;
    return PrivateFate::refuse;
}

bool login_owes(const Login& login) { return login.resend > 0 && login_piece_fate(login) == PieceFate::send; }

bool login_seal(const Login& login, SealKind kind, char* out, std::uint64_t number, std::uint64_t previous)
{
    if (login_token(login).empty()) return false;
    write_session_seal(login, kind, number, out, previous);
    return true;
}

bool login_session_changed(Login* login, bool* restarted)
{
    if (!login->session_changed) return false;
    *restarted = login->run_changed;
    login->session_changed = login->run_changed = false;
    return true;
}

namespace {

// When the next try of the challenge goes, or, after the last, when its wait ends.
std::int64_t challenge_event_ns(const Login& login)
{
    switch (login.check) {
        case Check::none:
            return INT64_MAX;
        case Check::asking:
            return login.challenge_ns + (login.challenge_tries < CHALLENGE_TRIES
                                             ? login.challenge_tries * CHALLENGE_GAP_NS
                                             : CHALLENGE_WAIT_NS);
        case Check::unanswered:
            return 0;  // what was held is taken at once
    }
    return INT64_MAX;
}

}  // namespace

bool login_seal_due(Login* login, std::int64_t now_ns, char* out)
{
    if (login_token(*login).empty()) return false;
    if (login->reply_due) {
        login->reply_due = false;
        write_session_seal(*login, SealKind::reply, login->reply_number, out);
        return true;
    }
    if (login->check == Check::asking && login->challenge_tries < CHALLENGE_TRIES &&
        now_ns >= challenge_event_ns(*login)) {
        ++login->challenge_tries;
        write_session_seal(*login, SealKind::challenge, login->challenge, out);
        return true;
    }
    if (now_ns < login->proof_next_ns) return false;
    write_session_seal(*login, SealKind::proof, 0, out);
    login->proof_next_ns = now_ns + login->proof_wait_ns;
    if (login->proof_next_ns >= login->proved_ns + KEEP_ALIVE_NS) login->proof_next_ns = INT64_MAX;
    login->proof_wait_ns = std::min(2 * login->proof_wait_ns, PROOF_LONGEST_WAIT_NS);
    return true;
}

namespace {

// When the clock next makes a login due, or settles a login sent while gone.
std::int64_t next_login_event_ns(const Login& login)
{
    switch (login.reach) {
        case Reach::heard:
            break;
        case Reach::gone:
            return login.retry_ns;
        case Reach::called:
            return login.answer_ns < login.retry_ns ? login.answer_ns : login.retry_ns;
    }
    switch (login.welcome) {
        case Welcome::awaiting:  // a try, or the word that none was answered
            return login.tries > 0 ? next_try_ns(login) : INT64_MAX;
        case Welcome::relaying:
            return login.tries < LOGIN_TRIES ? next_try_ns(login) : INT64_MAX;
        case Welcome::given:
            return login.last_sent_ns + KEEP_ALIVE_NS;
        case Welcome::none:
        case Welcome::refused:
            return INT64_MAX;
        case Welcome::name_kept:
            return 0;  // another name is due at once
        case Welcome::name_taken:
            return login.name_taken_ns + NAME_RETRY_NS +
                   (login.last_login_ns <= login.name_taken_ns ? 0 : NAME_ANSWER_WAIT_NS);
    }
    return INT64_MAX;
}

}  // namespace

std::int64_t login_next_event_ns(const Login& login)
{
    if (login_token(login).empty()) return next_login_event_ns(login);
    if (login.reply_due) return 0;
    return std::min({next_login_event_ns(login), login.proof_next_ns, challenge_event_ns(login)});
}
