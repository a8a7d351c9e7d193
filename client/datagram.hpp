// The one way bytes reach or leave the client's socket, which is connected
// to the server.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct Sent {
    bool refused;  // the system reported that nothing listens at the server's port
};

// Sends all size bytes of buffer as one datagram to the server.
Sent send_datagram(int socket, const char* buffer, std::size_t size);

// Clears buffer, then receives one datagram of at most size bytes into it,
// without waiting. Returns the byte count, or -1 with errno set (EAGAIN when
// nothing is there).
ssize_t receive_datagram(int socket, char* buffer, std::size_t size);
