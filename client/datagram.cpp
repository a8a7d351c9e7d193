#include "client/datagram.hpp"

#include "client/farewell.hpp"
#include "protocol/room_wire.hpp"
#include "protocol/seal.hpp"
#include "startup/key_file.hpp"
#include "startup/room_tls.hpp"

#include <gnutls/dtls.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <linux/sock_diag.h>

namespace {

// A connected socket reports an earlier datagram's "port unreachable" on the
// next call and drops that call's datagram; the report is used up by then, so
// one more try sends it.
constexpr int SEND_ATTEMPTS = 3;

// Room for the lines that come while the client is stopped (Ctrl-Z) or
// starved of the processor. The system doubles what it grants, for its
// bookkeeping, and counts a datagram of 1024 bytes as 2304: 4 MiB hold 3640
// lines, six minutes at ten a second. It caps the request at
// net.core.rmem_max (208 KiB on many systems: 184 lines, against 92 for
// not asking) unless the process may pass the cap, a privilege a client has
// no need of; what the buffer could not hold is counted and told.
constexpr int RECEIVE_BUFFER_BYTES = 4 << 20;

// A handshake flight goes again after a second unanswered, then after twice
// as long each time, as the library paces it; with no word from the server
// for this long, the handshake starts over, as a login goes again.
constexpr unsigned RETRANSMIT_MS = 1000;
constexpr unsigned HANDSHAKE_MS = 8000;

// Datagrams sent while the handshake is under way wait for it: the login and
// the first lines typed; a few seconds of lines at the pacer's rate.
constexpr std::size_t HELD = 16;

struct Session {
    Keyed state;
    RoomFeed feed;
    gnutls_psk_client_credentials_t credentials;
    int socket;
    bool heard;      // this handshake has drawn a record from the server
    bool ever_open;  // a session has opened: the server takes this key
    bool refused;    // a send met the report that nothing listens at the port
    char* capture;   // where push puts a record instead of sending it, or nullptr
    std::size_t captured;
    char held[HELD][SEALED_MESSAGE_SIZE];
    std::size_t held_size[HELD];
    std::size_t held_count;
};

Session session;  // zero: Keyed::unkeyed until keyed_start

Sent send_clear(int socket, const char* buffer, std::size_t size)
{
    Sent sent{false};
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        if (send(socket, buffer, size, 0) >= 0) return sent;
        if (errno == ECONNREFUSED) sent.refused = true;
        if (errno != EINTR && errno != ECONNREFUSED) return sent;
    }
    return sent;
}

// The library's way out: a record is sent at once, or kept for later. A
// record lost on the way is as any datagram lost: the handshake sends its
// flight again, and a line is lost as it would be in the clear.
ssize_t push(gnutls_transport_ptr_t, const void* data, std::size_t size)
{
    if (session.capture != nullptr) {
        session.captured = size < ROOM_MTU ? size : ROOM_MTU;
        std::memcpy(session.capture, data, session.captured);
        return static_cast<ssize_t>(size);
    }
    if (send_clear(session.socket, static_cast<const char*>(data), size).refused) session.refused = true;
    return static_cast<ssize_t>(size);
}

void start_handshake()
{
    if (session.feed.tls != nullptr) gnutls_deinit(session.feed.tls);
    session.held_count = session.state == Keyed::open ? 0 : session.held_count;
    if (!room_session_init(&session.feed, GNUTLS_CLIENT, GNUTLS_CRD_PSK, session.credentials, push)) {
        session.state = Keyed::idle;
        return;
    }
    gnutls_dtls_set_timeouts(session.feed.tls, RETRANSMIT_MS, HANDSHAKE_MS);
    session.state = Keyed::handshaking;
    session.heard = false;
    gnutls_handshake(session.feed.tls);  // the ClientHello goes
}

void send_record(const char* buffer, std::size_t size)
{
    gnutls_record_send(session.feed.tls, buffer, size);
    // The leave is sealed again after each record, so that it is always the
    // newest the server has not seen, which its replay window takes.
    farewell_refresh();
}

// The handshake's end, good or bad, from what the library said.
void handshake_said(int result)
{
    if (result == GNUTLS_E_SUCCESS) {
        session.state = Keyed::open;
        session.ever_open = true;
        for (std::size_t i = 0; i < session.held_count; ++i) send_record(session.held[i], session.held_size[i]);
        session.held_count = 0;
        return;
    }
    if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED) return;
    // The server answered, and ended the handshake: it holds another key
    // (it says so when the client's Finished does not open). Once a session
    // of this key has opened, a failure is the moment's; a handshake that
    // timed out is a server away, or datagrams lost: either way the client
    // starts over.
    if (session.heard && !session.ever_open && result != GNUTLS_E_TIMEDOUT) {
        session.state = Keyed::key_refused;
        return;
    }
    start_handshake();
}

}  // namespace

const char* keyed_start(const unsigned char* key)
{
    if (const char* reason = room_tls_start()) return reason;
    if (gnutls_psk_allocate_client_credentials(&session.credentials) != GNUTLS_E_SUCCESS) return "no credentials";
    gnutls_datum_t datum{const_cast<unsigned char*>(key), ROOM_KEY_SIZE};
    if (gnutls_psk_set_client_credentials(session.credentials, ROOM_IDENTITY, &datum, GNUTLS_PSK_KEY_RAW) !=
        GNUTLS_E_SUCCESS) {
        return "the key is not taken";
    }
    session.state = Keyed::idle;
    return nullptr;
}

Keyed keyed_state() { return session.state; }

std::int64_t keyed_due_ns(std::int64_t now)
{
    if (session.state != Keyed::handshaking) return INT64_MAX;
    return now + static_cast<std::int64_t>(gnutls_dtls_get_timeout(session.feed.tls)) * 1000000;
}

void keyed_tend(std::int64_t now)
{
    if (session.state != Keyed::handshaking || keyed_due_ns(now) > now) return;
    handshake_said(gnutls_handshake(session.feed.tls));
}

std::size_t datagram_for_later(const char* datagram, std::size_t size, char* out)
{
    if (session.state == Keyed::unkeyed) {
        std::memcpy(out, datagram, size);
        return size;
    }
    if (session.state != Keyed::open) return 0;
    session.capture = out;
    session.captured = 0;
    const ssize_t sealed = gnutls_record_send(session.feed.tls, datagram, size);
    session.capture = nullptr;
    return sealed > 0 ? session.captured : 0;
}

void receive_setup(int socket)
{
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER_BYTES, sizeof RECEIVE_BUFFER_BYTES);
    setsockopt(socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

Sent send_datagram(int socket, const char* buffer, std::size_t size)
{
    session.socket = socket;
    session.refused = false;
    switch (session.state) {
        case Keyed::unkeyed:
            return send_clear(socket, buffer, size);
        case Keyed::idle:
            start_handshake();
            [[fallthrough]];
        case Keyed::handshaking:
            if (session.held_count < HELD && size <= SEALED_MESSAGE_SIZE) {
                std::memcpy(session.held[session.held_count], buffer, size);
                session.held_size[session.held_count++] = size;
            }
            break;
        case Keyed::open:
            send_record(buffer, size);
            break;
        case Keyed::key_refused:
        case Keyed::no_key_here:
            break;  // nothing goes in the clear
    }
    return {session.refused};
}

namespace {

ssize_t receive_clear(int socket, char* buffer, std::size_t size, std::uint32_t* dropped)
{
    for (;;) {
        std::memset(buffer, 0, size);
        iovec part{buffer, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = recvmsg(socket, &message, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0) return received;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL) {
                std::memcpy(dropped, CMSG_DATA(header), sizeof *dropped);
            }
        }
        return received;
    }
}

// A record the session opened into buffer, or -1 with errno EAGAIN when the
// library has none whole.
ssize_t opened_record(char* buffer, std::size_t size)
{
    const ssize_t got = gnutls_record_recv(session.feed.tls, buffer, size);
    if (got > 0) return got;
    // A record that does not open (forged, replayed, of an old session) is
    // dropped by the library; an alert or the server's close ends the
    // session, and a new one starts.
    if (got == 0 || gnutls_error_is_fatal(static_cast<int>(got)) != 0) start_handshake();
    errno = EAGAIN;
    return -1;
}

}  // namespace

ssize_t receive_datagram(int socket, char* buffer, std::size_t size, std::uint32_t* dropped)
{
    if (session.state == Keyed::unkeyed) return receive_clear(socket, buffer, size, dropped);
    char record[ROOM_MTU];
    for (;;) {
        if (session.state == Keyed::key_refused || session.state == Keyed::no_key_here) {
            errno = EPROTO;
            return -1;
        }
        std::memset(buffer, 0, size);
        if (session.state == Keyed::open && gnutls_record_check_pending(session.feed.tls) > 0) {
            if (const ssize_t got = opened_record(buffer, size); got > 0) return got;
        }
        const ssize_t received = receive_clear(socket, record, sizeof record, dropped);
        if (received < 0) return received;
        const std::string_view bytes(record, static_cast<std::size_t>(received));
        if (!dtls_record(bytes)) {
            // In the clear, before any session of this key opened: a server
            // that takes no key answered the ClientHello. Later, a forger's:
            // dropped.
            if (!session.ever_open && session.state == Keyed::handshaking) session.state = Keyed::no_key_here;
            continue;
        }
        if (no_session_alert(bytes)) {
            // The server does not hold the session (it was restarted, or this
            // address is new to it): a new one, and what is sent waits for it.
            if (session.state == Keyed::open) start_handshake();
            continue;
        }
        room_feed(&session.feed, record, bytes.size());
        if (session.state == Keyed::handshaking) {
            session.heard = true;
            handshake_said(gnutls_handshake(session.feed.tls));
            continue;
        }
        if (session.state != Keyed::open) continue;
        if (const ssize_t got = opened_record(buffer, size); got > 0) return got;
    }
}

std::uint32_t dropped_now(int socket)
{
    std::uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof memory;
    if (getsockopt(socket, SOL_SOCKET, SO_MEMINFO, memory, &size) < 0) return 0;
    return memory[SK_MEMINFO_DROPS];
}
