/*
 * Sets up GnuTLS sessions over datagrams that the caller receives itself. room_tls_start must
 * succeed first, since each session takes the priority it parses. After room_session_init, the
 * caller puts a datagram in the feed and the library fetches it through pull, while outgoing
 * records go to the caller's push function.
 */
#include "startup/room_tls.hpp"

#include "protocol/room_wire.hpp"

#include <gnutls/dtls.h>

#include <cerrno>
#include <cstring>

namespace {

gnutls_priority_t priority;
bool started = false;

ssize_t pull(gnutls_transport_ptr_t context, void* data, std::size_t size)
{
    RoomFeed* feed = static_cast<RoomFeed*>(context);
    if (feed->in == nullptr) {
        // Tells the library that nothing has arrived yet, so that its call returns for a retry
        // instead of failing the session.
        gnutls_transport_set_errno(feed->tls, EAGAIN);
        return -1;
    }
    const std::size_t given = feed->in_size < size ? feed->in_size : size;
    std::memcpy(data, feed->in, given);
    // A datagram is handed over once; what did not fit in size is lost with it, as with a datagram
    // socket.
    feed->in = nullptr;
    return static_cast<ssize_t>(given);
}

// Never waits: the program's loop waits for the socket and its timers.
int pull_timeout(gnutls_transport_ptr_t context, unsigned) { return static_cast<RoomFeed*>(context)->in ? 1 : 0; }

}  // namespace

const char* room_tls_start()
{
    if (started) return nullptr;
    if (gnutls_global_init() != GNUTLS_E_SUCCESS) return "the TLS library would not start";
    const char* failing = nullptr;
    if (gnutls_priority_init(&priority, ROOM_PRIORITY, &failing) != GNUTLS_E_SUCCESS) {
        return "the TLS library offers none of the room's ciphers";
    }
    started = true;
    return nullptr;
}

bool room_session_init(RoomFeed* feed, unsigned flags, gnutls_credentials_type_t kind, void* credentials,
                       gnutls_push_func push)
{
    *feed = RoomFeed{};
    if (gnutls_init(&feed->tls, flags | GNUTLS_DATAGRAM | GNUTLS_NONBLOCK) != GNUTLS_E_SUCCESS) return false;
    if (gnutls_priority_set(feed->tls, priority) != GNUTLS_E_SUCCESS ||
        gnutls_credentials_set(feed->tls, kind, credentials) != GNUTLS_E_SUCCESS) {
        gnutls_deinit(feed->tls);
        feed->tls = nullptr;
        return false;
    }
    gnutls_dtls_set_mtu(feed->tls, ROOM_MTU);
    // The library keeps this pointer, so feed must stay where it is for as long as the session
    // lives.
    gnutls_transport_set_ptr(feed->tls, feed);
    gnutls_transport_set_push_function(feed->tls, push);
    gnutls_transport_set_pull_function(feed->tls, pull);
    gnutls_transport_set_pull_timeout_function(feed->tls, pull_timeout);
    return true;
}
