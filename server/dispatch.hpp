// What the server does with one received datagram. A file of its own, apart
// from the receive loop in main.cpp, so that the server fuzz target can link
// it with the real table and relay.
#pragma once

#include "server/server_socket.hpp"

#include <cstddef>
#include <cstdint>

// Takes the text of buffer (size bytes, zero after the datagram), makes its
// control bytes harmless, and registers the sender under it or relays it,
// within the sender's share at now_us on the monotonic clock. A datagram from
// the server's own socket is dropped.
void dispatch_datagram(int socket, const Received& datagram, char* buffer, std::size_t size, std::int64_t now_us);
