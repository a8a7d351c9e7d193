// The one way bytes reach or leave the client's socket, which is connected
// to the server.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Sends all size bytes of buffer as one datagram to the server. Returns
// false, with errno set, on failure.
bool send_datagram(int socket, const char* buffer, std::size_t size);

// Clears buffer, then receives one datagram of at most size bytes into it.
// Interrupted waits are restarted. Returns the byte count, or -1 with errno set.
ssize_t receive_datagram(int socket, char* buffer, std::size_t size);
