// What both programs' sessions of a room with a key share: the library set
// up for the room's priority, and a session's way to its datagrams, which
// each program receives itself and hands to the library one at a time.
#pragma once

#include <gnutls/gnutls.h>

#include <sys/types.h>

#include <cstddef>

// A session, and the datagram it is to read next.
struct RoomFeed {
    gnutls_session_t tls;
    const char* in;  // nullptr once read
    std::size_t in_size;
};

// Starts the library and parses the room's priority, once. Returns why it
// would not, or nullptr.
const char* room_tls_start();

// Makes feed->tls a session of the room (flags as gnutls_init takes them,
// GNUTLS_DATAGRAM and GNUTLS_NONBLOCK added) with the PSK credentials, that
// reads what feed holds and sends through push with feed as its context.
// Returns whether it could.
bool room_session_init(RoomFeed* feed, unsigned flags, gnutls_credentials_type_t kind, void* credentials,
                       gnutls_push_func push);

// Hands one datagram to the session, for its next read.
inline void room_feed(RoomFeed* feed, const char* datagram, std::size_t size)
{
    feed->in = datagram;
    feed->in_size = size;
}
