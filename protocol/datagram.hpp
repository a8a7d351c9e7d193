// The one way bytes reach or leave a socket, in either program.
//
// The server fuzz target links checks in place of these functions: a change
// of a signature here is a change there too.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>

// Sends all size bytes of buffer as one datagram, to `to`, or on the socket's
// connected peer when `to` is null. Returns false, with errno set, on failure.
bool send_datagram(int socket, const char* buffer, std::size_t size, const sockaddr_in* to);

// Clears buffer, then receives one datagram of at most size bytes into it and
// its source into `from` (when not null). Interrupted waits are restarted.
// Returns the byte count, or -1 with errno set.
ssize_t receive_datagram(int socket, char* buffer, std::size_t size, sockaddr_in* from);
