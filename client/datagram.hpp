// The one way bytes reach or leave the client's socket, which is connected
// to the server.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct Sent {
    bool refused;  // the system reported that nothing listens at the server's port
};

// Asks the system for a receive buffer that holds minutes of a busy chat,
// and to count, with each datagram, those it has dropped for want of room.
void receive_setup(int socket);

// Sends all size bytes of buffer as one datagram to the server.
Sent send_datagram(int socket, const char* buffer, std::size_t size);

// Clears buffer, then receives one datagram of at most size bytes into it,
// without waiting. Returns the byte count, or -1 with errno set (EAGAIN when
// nothing is there). *dropped becomes the count of datagrams the system had
// dropped since the socket was made, as it stood when this one came; it is
// left as it was when the system says none.
ssize_t receive_datagram(int socket, char* buffer, std::size_t size, std::uint32_t* dropped);

// The count of datagrams the system has dropped since the socket was made, now.
std::uint32_t dropped_now(int socket);
