// The server's table of participants: each known by the address and port its
// first datagram came from, under the text of that datagram.
#pragma once

#include "protocol/protocol.hpp"

#include <netinet/in.h>

#include <cstddef>
#include <string_view>

inline constexpr std::size_t MAX_CLIENTS = 64;
inline constexpr std::size_t NAME_SIZE = 1024;

struct ClientRecord {
    sockaddr_in addr;  // exactly as the receive filled it in; also the destination of its lines
    char name[NAME_SIZE];
};

// Filled from slot 0 upward and never emptied while the server runs.
extern ClientRecord clients[MAX_CLIENTS];

// A slot is free while its port and address are both zero; it is active (is
// sent lines) when both are non-zero. A slot with only one of them zero is
// occupied but never active.
bool is_free(const ClientRecord& slot);
bool is_active(const ClientRecord& slot);

// Same participant: equal address and equal port; nothing else is compared.
bool same_participant(const sockaddr_in& a, const sockaddr_in& b);

// HaveClient, AddClient, ClientName and RelayMessage keep the capitalised
// names the relay has always had, among the snake_case rest; HaveClient takes
// its address by value as it always has. Both are kept on purpose.
bool HaveClient(sockaddr_in source);

// Registers source under text in the first free slot; a full table drops it.
void AddClient(const sockaddr_in& source, std::string_view text);

// The name of the registered participant source; empty if there is none.
const char* ClientName(const sockaddr_in& source);
