#include "server/room_sessions.hpp"

#include "protocol/room_wire.hpp"
#include "server/answers.hpp"
#include "server/client_table.hpp"
#include "server/clock.hpp"
#include "server/dispatch.hpp"
#include "server/loop_guard.hpp"
#include "startup/room_tls.hpp"

#include <gnutls/dtls.h>
#include <gnutls/gnutls.h>

#include <cerrno>
#include <cstring>

namespace {

enum class Stage {
    free,         // no session
    handshaking,  // the cookie was answered; the keys are being agreed
    open,         // records flow
};

struct Session {
    RoomFeed feed;  // first: the library's context is the session
    Stage stage;
    Address peer;
    LocalAddress local;
    std::int64_t heard_us;
    // Where the library's push puts a record to send, or nullptr to send it now.
    char* out;
    std::size_t out_size;
};

Session sessions[ROOM_SESSIONS];
int room_socket = -1;
bool keyed = false;
RoomKey room_key;
gnutls_psk_server_credentials_t credentials;
// The secret the cookies are made with: chosen at start, so that a cookie
// proves the source received at its address from this run.
gnutls_datum_t cookie_key;

// A handshake that has not ended this long after its cookie is given up
// first when a newcomer needs its place: a client retransmits for seconds.
constexpr std::int64_t HANDSHAKE_TIMEOUT_US = 10 * SECOND_US;

// No answer before a session is larger than what drew it. A ClientHello
// that offers anything runs to 70 bytes and more (the room's are 142), and
// its cookie is 44; a data record holds a header, a nonce and a tag, 37
// bytes, and the alert that answers it 15.
constexpr std::size_t LEAST_HELLO = 64;
constexpr std::size_t LEAST_DATA_RECORD = RECORD_HEADER_SIZE + 8 + 16;

int key_for(gnutls_session_t, const char* identity, gnutls_datum_t* key)
{
    if (std::strcmp(identity, ROOM_IDENTITY) != 0) return -1;
    key->data = static_cast<unsigned char*>(gnutls_malloc(ROOM_KEY_SIZE));
    if (key->data == nullptr) return -1;
    std::memcpy(key->data, room_key.bytes, ROOM_KEY_SIZE);
    key->size = ROOM_KEY_SIZE;
    return 0;
}

ssize_t push(gnutls_transport_ptr_t context, const void* data, std::size_t size)
{
    Session* s = static_cast<Session*>(context);
    if (s->out != nullptr) {
        const std::size_t taken = size < ROOM_MTU ? size : ROOM_MTU;
        std::memcpy(s->out, data, taken);
        s->out_size = taken;
        return static_cast<ssize_t>(size);
    }
    send_clear(room_socket, static_cast<const char*>(data), size, s->peer, s->local);
    return static_cast<ssize_t>(size);
}

// For a cookie, sent before any session: to the source, from where it came.
struct Reply {
    const Address* to;
    const LocalAddress* local;
};

ssize_t push_cookie(gnutls_transport_ptr_t context, const void* data, std::size_t size)
{
    const Reply* reply = static_cast<Reply*>(context);
    send_clear(room_socket, static_cast<const char*>(data), size, *reply->to, *reply->local);
    return static_cast<ssize_t>(size);
}

// The session of peer at the stage, or nullptr. A peer has at most one of
// each: an open session, and a new handshake, which replaces the open one
// once it ends, so that a ClientHello replayed from a participant's address
// costs that participant nothing.
Session* find_session(const Address& peer, Stage stage)
{
    for (Session& s : sessions) {
        if (s.stage == stage && same_address(s.peer, peer)) return &s;
    }
    return nullptr;
}

void close_session(Session* s)
{
    if (s->stage == Stage::free) return;
    gnutls_deinit(s->feed.tls);
    *s = Session{};
}

// The place for a newcomer's session: a free one, else the handshake
// longest under way past its time, else the session longest unheard whose
// address holds no participant. nullptr when every place is a
// participant's or a handshake's in time: the newcomer retransmits.
Session* place_for(std::int64_t now_us)
{
    Session* chosen = nullptr;
    for (Session& s : sessions) {
        if (s.stage == Stage::free) return &s;
        const bool stale = s.stage == Stage::handshaking ? now_us - s.heard_us >= HANDSHAKE_TIMEOUT_US
                                                         : find_client(s.peer) == nullptr;
        if (stale && (chosen == nullptr || s.heard_us < chosen->heard_us)) chosen = &s;
    }
    return chosen;
}

bool open_session(Session* s, const Arrival& arrival, gnutls_dtls_prestate_st* prestate, std::int64_t now_us)
{
    close_session(s);
    if (!room_session_init(&s->feed, GNUTLS_SERVER, GNUTLS_CRD_PSK, credentials, push)) return false;
    s->stage = Stage::handshaking;
    s->peer = arrival.source;
    s->local = arrival.local;
    s->heard_us = now_us;
    gnutls_dtls_prestate_set(s->feed.tls, prestate);
    return true;
}

// Whether the datagram was the client's Finished, the first record under the
// agreed keys, and did not open: after its key exchange, a handshake record
// of a later epoch that left the handshake where it was. The keys the two
// ends agreed differ: the client holds another key.
bool finished_unopened(const Session& s, std::string_view datagram)
{
    return static_cast<unsigned char>(datagram[0]) == HANDSHAKE_RECORD && !first_epoch(datagram) &&
           gnutls_handshake_get_last_in(s.feed.tls) == GNUTLS_HANDSHAKE_CLIENT_KEY_EXCHANGE;
}

// Reads what the datagram carries for the session: handshake messages, or
// records, each handed to dispatch.
void feed(int socket, Session* s, const Arrival& arrival, const char* datagram, std::int64_t now_us, bool flooded)
{
    room_feed(&s->feed, datagram, arrival.length);
    if (s->stage == Stage::handshaking) {
        const int result = gnutls_handshake(s->feed.tls);
        if (result == GNUTLS_E_SUCCESS) {
            if (Session* replaced = find_session(s->peer, Stage::open)) close_session(replaced);
            s->stage = Stage::open;
            s->heard_us = now_us;
        } else if (gnutls_error_is_fatal(result) != 0) {
            close_session(s);
            return;
        } else if (finished_unopened(*s, {datagram, arrival.length})) {
            // The library drops a record it cannot open, as DTLS does, and
            // would wait: the client is told at once that its key is not
            // this room's, in the clear, since no key was agreed.
            gnutls_alert_send(s->feed.tls, GNUTLS_AL_FATAL, GNUTLS_A_DECRYPT_ERROR);
            close_session(s);
            return;
        }
    }
    static char plain[RECEIVE_SIZE];  // as dispatch takes it: SEALED_MESSAGE_SIZE bytes and more, zero after
    while (s->stage == Stage::open) {
        const ssize_t got = gnutls_record_recv(s->feed.tls, plain, SEALED_MESSAGE_SIZE);
        if (got <= 0) {
            // A record that does not open (forged, replayed, of another
            // session) is dropped by the library alone; a fatal alert or the
            // peer's close ends the session.
            if (got == 0 || gnutls_error_is_fatal(static_cast<int>(got)) != 0) close_session(s);
            break;
        }
        s->heard_us = now_us;
        std::memset(plain + got, 0, sizeof plain - static_cast<std::size_t>(got));
        Arrival opened = arrival;
        opened.length = static_cast<std::size_t>(got);
        opened.cut = false;
        dispatch_datagram(socket, opened, plain, now_us, flooded);
    }
    s->feed.in = nullptr;
}

}  // namespace

const char* room_sessions_start(int socket, const RoomKey& key)
{
    room_socket = socket;
    room_key = key;
    if (const char* reason = room_tls_start()) return reason;
    if (gnutls_psk_allocate_server_credentials(&credentials) != GNUTLS_E_SUCCESS) return "no credentials";
    gnutls_psk_set_server_credentials_function(credentials, key_for);
    if (gnutls_key_generate(&cookie_key, GNUTLS_COOKIE_KEY_SIZE) != GNUTLS_E_SUCCESS) return "no cookie key";
    keyed = true;
    return nullptr;
}

bool room_keyed() { return keyed; }

void room_receive(int socket, const Arrival& arrival, const char* datagram, std::int64_t now_us, bool flooded)
{
    // As dispatch drops them, before any answer: the server's own datagrams
    // sent back to it, which would answer themselves for ever, and sources
    // nothing can be sent to.
    if (from_own_socket(arrival.source, now_us) || unreachable_source(arrival.source)) return;
    const std::string_view bytes(datagram, arrival.length);
    if (!dtls_record(bytes)) {
        // In the clear: an unkeyed client, told once within the budget.
        refuse_unkeyed(socket, arrival, now_us);
        return;
    }
    Session* open = find_session(arrival.source, Stage::open);
    Session* shaking = find_session(arrival.source, Stage::handshaking);
    const auto type = static_cast<unsigned char>(bytes[0]);
    // Data and alerts are the open session's; the handshake's messages are
    // the new handshake's while there is one, else the open session's last
    // flight, sent again.
    Session* s = type == DATA_RECORD || type == ALERT_RECORD ? open : shaking != nullptr ? shaking : open;
    if (client_hello(bytes) && shaking == nullptr) s = nullptr;
    if (s != nullptr) {
        feed(socket, s, arrival, datagram, now_us, flooded);
        return;
    }
    if (!client_hello(bytes)) {
        // A record of a session this run does not hold: the client is told
        // to open a new one.
        if (type == DATA_RECORD && arrival.length >= LEAST_DATA_RECORD &&
            answer_within_budget(arrival.source, Answer::note, now_us)) {
            send_clear(socket, NO_SESSION_ALERT, sizeof NO_SESSION_ALERT, arrival.source, arrival.local);
        }
        return;
    }
    // A new handshake, from a newcomer or from a client that starts over at
    // its address (restarted, or behind a NAT that gave its port again),
    // needs a cookie first: before it the server keeps nothing.
    if (arrival.length < LEAST_HELLO) return;
    gnutls_dtls_prestate_st prestate{};
    if (gnutls_dtls_cookie_verify(&cookie_key, const_cast<Address*>(&arrival.source), address_size(arrival.source),
                                  const_cast<char*>(datagram), arrival.length, &prestate) < 0) {
        // One a second to an address, as any refusal: a ClientHello is sent
        // again after a second.
        if (!answer_within_budget(arrival.source, Answer::refusal, now_us)) return;
        Reply reply{&arrival.source, &arrival.local};
        gnutls_dtls_cookie_send(&cookie_key, const_cast<Address*>(&arrival.source), address_size(arrival.source),
                                &prestate, &reply, push_cookie);
        return;
    }
    Session* place = place_for(now_us);
    if (place == nullptr || !open_session(place, arrival, &prestate, now_us)) return;
    feed(socket, place, arrival, datagram, now_us, flooded);
}

std::size_t room_seal(const Address& to, const char* datagram, std::size_t size, const char* seal, char* out)
{
    Session* s = find_session(to, Stage::open);
    if (s == nullptr) return 0;
    char plain[SEALED_MESSAGE_SIZE];
    if (size + (seal != nullptr ? SEAL_SIZE : 0) > sizeof plain) return 0;
    std::memcpy(plain, datagram, size);
    if (seal != nullptr) std::memcpy(plain + size, seal, SEAL_SIZE);
    s->out = out;
    s->out_size = 0;
    const ssize_t sent = gnutls_record_send(s->feed.tls, plain, size + (seal != nullptr ? SEAL_SIZE : 0));
    s->out = nullptr;
    return sent > 0 ? s->out_size : 0;
}

bool room_session_open(const Address& to) { return find_session(to, Stage::open) != nullptr; }

void forget_room_sessions()
{
    for (Session& s : sessions) close_session(&s);
}
