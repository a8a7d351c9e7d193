// What the server does with one received datagram. A file of its own, apart
// from the receive loop in main.cpp, so that the server fuzz target can link
// it with the real table and relay.
#pragma once

#include <netinet/in.h>

#include <cstddef>

// Takes the text of buffer (size bytes, cleared before the receive), makes
// its control bytes harmless, and registers the sender under it or relays it.
void dispatch_datagram(int socket, const sockaddr_in& source, char* buffer, std::size_t size);
