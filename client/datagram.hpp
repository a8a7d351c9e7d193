// The one way bytes reach or leave the client's socket, which is connected
// to the server.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct Sent {
    bool refused;  // the system reported that nothing listens at the server's port
};

// With a room key, where the client's one session with the server stands.
enum class Keyed {
    unkeyed,      // no key: datagrams go as they are
    idle,         // none yet: the first datagram sent starts one
    handshaking,  // datagrams sent wait for the session
    open,         // every datagram goes in the session
    key_refused,  // the server answered the handshake, and it failed: not this key
    no_key_here,  // the server answered in the clear: it takes no key
};

// From now on every datagram goes in a session with the server keyed by the
// 32 bytes at key. Returns why the library would not, or nullptr.
const char* keyed_start(const unsigned char* key);

// Where the session stands.
Keyed keyed_state();

// The time, on the monotonic clock in nanoseconds, at which the handshake
// under way needs a retransmission; INT64_MAX when none is under way.
std::int64_t keyed_due_ns(std::int64_t now);

// Retransmits what the handshake under way needs sent again by now, or
// starts it over when it took too long with no word from the server.
void keyed_tend(std::int64_t now);

// The leave of size bytes at datagram as it would go now, sealed in the
// session when there is one, into out (room for ROOM_MTU bytes): nothing is
// sent. Returns its size; 0 when nothing could go.
std::size_t datagram_for_later(const char* datagram, std::size_t size, char* out);

// Asks the system for a receive buffer that holds minutes of a busy chat,
// and to count, with each datagram, those it has dropped for want of room.
void receive_setup(int socket);

// Sends all size bytes of buffer as one datagram to the server; with a key,
// in the session, after those that wait for its handshake (a few: more
// are dropped, as a datagram lost on the way would be).
Sent send_datagram(int socket, const char* buffer, std::size_t size);

// Clears buffer, then receives one datagram of at most size bytes into it,
// without waiting. Returns the byte count, or -1 with errno set (EAGAIN when
// nothing is there). *dropped becomes the count of datagrams the system had
// dropped since the socket was made, as it stood when this one came; it is
// left as it was when the system says none. With a key, what a record of the
// session carries; handshake messages are taken on the way, and when the
// session fails for good (see Keyed), -1 with errno EPROTO.
ssize_t receive_datagram(int socket, char* buffer, std::size_t size, std::uint32_t* dropped);

// The count of datagrams the system has dropped since the socket was made, now.
std::uint32_t dropped_now(int socket);
