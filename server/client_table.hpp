// The server's table of participants: each known by the address and port its
// first datagram came from, under the text of that datagram.
#pragma once

#include "protocol/protocol.hpp"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t MAX_CLIENTS = 64;
inline constexpr std::size_t NAME_SIZE = 1024;

// Each participant's share of the relay: bursts of up to SHARE_BURST
// datagrams, and SHARE_RATE a second beyond them. A paced client, which sends
// at most 500 lines a second, never comes near it; datagrams beyond it are
// dropped unrelayed, so that no one participant can silence the others.
inline constexpr std::int64_t SHARE_RATE = 1000;
inline constexpr std::int64_t SHARE_BURST = 2500;

struct ClientRecord {
    sockaddr_in addr;  // exactly as the receive filled it in; also the destination of its lines
    char name[NAME_SIZE];
    in_addr local;              // the address of this host it writes to, which its lines leave from
    std::int64_t share_due_us;  // when its share is whole again, on the monotonic clock
    std::uint64_t dropped;      // datagrams beyond its share since it was last within it
};

// Filled from the first free slot upward; a slot is freed when the system
// reports that nobody listens at its address any more.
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

// Registers source, writing to local, under text in the first free slot; a
// full table drops it.
void AddClient(const sockaddr_in& source, in_addr local, std::string_view text);

// Frees the slot of a participant that is gone: every byte zero, as at start.
void free_client(const sockaddr_in& gone);

// Whether a datagram from the registered participant source, arriving at
// now_us on the monotonic clock, is within its share; counts it when not.
// When a participant whose datagrams were dropped is taken again with its
// share whole, *dropped is set to how many were, else to 0.
bool within_share(const sockaddr_in& source, std::int64_t now_us, std::uint64_t* dropped);

// The name of the registered participant source; empty if there is none.
const char* ClientName(const sockaddr_in& source);
