// What the server does with one received datagram. A file of its own, apart
// from the receive loop in main.cpp, so that the server fuzz target can link
// it with the real table and relay.
#pragma once

#include "server/server_socket.hpp"

#include <cstdint>

// Takes the text of buffer (SEALED_MESSAGE_SIZE bytes, zero after the
// datagram) and its seal, makes its control bytes harmless, and registers
// the sender under it (with a welcome), refuses it (a chat line from an
// address the table does not hold, a full table), takes it as a refreshed
// login, or relays it within the sender's share, at now_us on the monotonic
// clock. A datagram from the server's own socket, or from port or address
// 0, is dropped, and so is one from a proven session's address without its
// seal. A datagram sealed with a proven session's token is that session's,
// wherever it comes from (checks.hpp). While the server is flooded, the
// sender's share is the flooded one.
void dispatch_datagram(int socket, const Arrival& arrival, char* buffer, std::int64_t now_us, bool flooded);

// Nothing can be sent to port 0 or address 0 (0.0.0.0 or ::): such a sender
// never takes a slot, nor draws an answer.
bool unreachable_source(const Address& source);
