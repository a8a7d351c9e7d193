// The server's table of participants: each known by the address and port its
// first datagram came from, under the text of that datagram.
#pragma once

#include "protocol/answers.hpp"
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

// While the server is flooded (more datagrams come than any chat sends, from
// however many sockets or addresses), each share shrinks to what a person
// types: bursts of FLOODED_SHARE_BURST and FLOODED_SHARE_RATE a second. What is
// dropped costs little, so the relay keeps up and every participant's own
// lines get through. The burst is small because every flooder takes it at
// once when the flood begins, and the relay sends each of those lines to all.
inline constexpr std::int64_t FLOODED_SHARE_RATE = 20;
inline constexpr std::int64_t FLOODED_SHARE_BURST = 10;

// A share, as what one datagram takes of it and how far ahead of the clock it
// may be taken. A participant's standing is one time, when its share is whole
// again, so it carries from one share to the other: one that was ahead by more
// than the flooded share allows waits until it is not.
struct Share {
    std::int64_t interval_us;
    std::int64_t ahead_us;
};

constexpr Share share_of(std::int64_t rate, std::int64_t burst) { return {1000000 / rate, burst * (1000000 / rate)}; }

inline constexpr Share FULL_SHARE = share_of(SHARE_RATE, SHARE_BURST);
inline constexpr Share FLOODED_SHARE = share_of(FLOODED_SHARE_RATE, FLOODED_SHARE_BURST);

// A participant that has proved it receives (so its client, of this system,
// keeps itself alive) and is then not heard from for this long is gone: its
// client ended on a host that sends no report, or the host went away.
inline constexpr std::int64_t IDLE_LIMIT_US = 120 * 1000000LL;

struct ClientRecord {
    sockaddr_in addr;  // exactly as the receive filled it in; also the destination of its lines
    char name[NAME_SIZE];
    in_addr local;                   // the address of this host it writes to, which its lines leave from
    std::int64_t share_due_us;       // when its share is whole again, on the monotonic clock
    std::uint64_t dropped;           // datagrams beyond its share since it was last within it
    std::int64_t registered_us;      // its login, on the monotonic clock
    std::int64_t heard_us;           // its last datagram, on the monotonic clock
    char token[PROOF_TOKEN_LENGTH];  // its welcome's, which only its address has seen
    bool proven;                     // it sent the token back: it receives at its address
    std::uint64_t relayed;           // its lines relayed, for the operator's roster
    std::uint64_t dropped_in_all;    // its datagrams beyond its share, ever
    std::uint32_t echoes;            // the server's own lines it sent back, since first_echo_us
    std::int64_t first_echo_us;
};

// Filled from the first free slot upward; a slot is freed when the system
// reports that nobody listens at its address any more, when a participant
// that keeps itself alive has gone silent, or for a newcomer to a full table
// (see proof.hpp).
extern ClientRecord clients[MAX_CLIENTS];

// A slot is free while its port and address are both zero. No registered
// slot has either zero: a datagram from port 0 or address 0 is refused.
bool is_free(const ClientRecord& slot);

// Same participant: equal address and equal port; nothing else is compared.
bool same_participant(const sockaddr_in& a, const sockaddr_in& b);

// The record of the participant source, or nullptr: the one lookup a datagram takes.
ClientRecord* find_client(const sockaddr_in& source);

// AddClient and RelayMessage keep the capitalised names the relay has always
// had, among the snake_case rest, on purpose.
// Registers source, writing to local, under text in the first free slot, as
// heard at now_us. Returns its record, or nullptr when the table is full.
ClientRecord* AddClient(const sockaddr_in& source, in_addr local, std::string_view text, std::int64_t now_us);

// A login under another name from a registered address: a new participant
// there (the old client ended and another took its port). It starts afresh
// under text, but for its standing in the share, which no login resets.
void restart_client(ClientRecord* client, std::string_view text, std::int64_t now_us);

// The registered participants.
std::size_t registered_count();

// Frees the slot of a participant that is gone: every byte zero, as at start.
void free_client(const sockaddr_in& gone);

// Whether a datagram from the participant, arriving at now_us on the
// monotonic clock, is within its share (the full one unless given another);
// counts it when not. When a
// participant whose datagrams were dropped is taken again with its share
// whole, *dropped is set to how many were, else to 0.
bool within_share(ClientRecord* client, std::int64_t now_us, std::uint64_t* dropped, Share share = FULL_SHARE);

// Whether a participant that kept itself alive has been silent too long.
bool gone_silent(const ClientRecord& client, std::int64_t now_us);

// Whether the count of a participant's datagrams beyond its share is due to
// be told, its share being whole again; takes the count when it is.
bool take_share_report(ClientRecord* client, std::int64_t now_us, std::uint64_t* dropped);

// When gone_silent or take_share_report next turns true for any slot; INT64_MAX when never.
std::int64_t next_table_event_us();
