// Who has shown that it receives at its address. Anyone can forge a source
// address, so a login proves nothing: a forger could register a victim's
// ports and have the relay send lines there. A welcome carries a token that
// only the welcomed address sees; a client of this system seals every later
// datagram with it (see protocol/seal.hpp), and the server seals what it
// sends to a client that has.
// Toward an address that has not proved it, the relay sends no more bytes
// than it received, and, off this host, lines only at a person's pace.
#pragma once

#include "protocol/seal.hpp"
#include "server/client_table.hpp"

#include <netinet/in.h>

#include <cstdint>
#include <string_view>

// Lines toward one address off this host, in all its slots that have not
// proved they receive: a person reads no faster, and a forged address gets
// no more than this (at 1,024 bytes a line, about 5 kB a second).
inline constexpr std::int64_t UNPROVEN_LINES_PER_SECOND = 5;
inline constexpr std::int64_t UNPROVEN_LINES_BURST = 20;

// Slots that have not proved they receive never make the table full: a
// newcomer to a full table takes the oldest of them registered this long
// ago or more. A client of this system proves within a round-trip of its
// welcome: a second is a few round-trips even across the world, so what has
// not proved by then is a forged login, or a peer of another make. The 63
// slots a full table can hold of them then turn over up to 63 times a
// second: logins that never prove, coming at 50 a second, leave one for
// each newcomer at once (at two seconds, 31 a second, they kept newcomers
// out for many seconds).
inline constexpr std::int64_t UNPROVEN_EVICTION_US = 1000000LL;

// Slots of one host that have not proved they receive: a further login from
// that host takes the oldest of them, so that logins forged from ports of
// one host fill no more of the table. On 127.0.0.1 and ::1, which every
// local client shares, each address and port counts as a host.
inline constexpr int UNPROVEN_PER_HOST = 4;

// A new token for a slot that registers or starts afresh.
void issue_token(ClientRecord* client);

// Whether a token is the slot's: what only the welcomed address has seen.
bool holds_token(const ClientRecord& client, std::string_view token);

// Whether a sealed datagram's token is the slot's; marks it proven when it is.
bool take_proof(ClientRecord* client, std::string_view token);

// The proven slot whose token this is, wherever its datagram came from, or
// nullptr: a session that writes from a new address is still itself.
ClientRecord* find_session(std::string_view token);

// A fresh random number for a challenge, never 0.
std::uint64_t random_nonce();

// This run of the server: a random number, never 0, that every seal of it
// carries, so that a client can tell a restarted server from the one before.
std::uint32_t server_run();

// Writes at out the seal of a datagram of kind toward client, numbered number.
void write_seal_toward(const ClientRecord& client, SealKind kind, std::uint64_t number, char* out);

// The seal of the server's text toward client, when the client has proved
// it receives (its client is of this system); else nullptr. Written once, at
// the proof: a line to 63 participants is 63 seals, each the same for every
// line to its participant.
const char* seal_if_proven(const ClientRecord& client);

// Whether a line made from a datagram of `full_size` (a chat line, sent at
// the size of the line it makes) may go to the recipient at now_us; counts
// it against the recipient's address when that address has not proved it.
bool may_reach(const ClientRecord& recipient, bool full_size, std::int64_t now_us);

// The slot a newcomer to a full table may take, or nullptr.
ClientRecord* evictable_slot(std::int64_t now_us);

// The slot a login from source takes, its host holding UNPROVEN_PER_HOST
// slots that have not proved already: the oldest of them; else nullptr.
ClientRecord* host_slot_to_reuse(const Address& source);

// Forgets every address's pace, as at start-up.
void forget_paces();
