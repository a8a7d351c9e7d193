// The server's table of participants: each known by the address and port its
// first datagram came from, under the text of that datagram, and, once it
// proved it receives there, by its session's token (which can move it).
#pragma once

#include "pace/due_bucket.hpp"
#include "protocol/address.hpp"
#include "protocol/answers.hpp"
#include "protocol/protocol.hpp"
#include "protocol/seal.hpp"
#include "server/server_socket.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t MAX_CLIENTS = 64;
inline constexpr std::size_t NAME_SIZE = 1024;

// What the server has asked a proven session that only the session can
// answer (see checks.hpp), and is waiting for.
enum class Check : std::uint8_t {
    none,
    port_closed,  // its host reported its port closed: it is freed unless it answers
    claim,        // a login came under its name: the claimant gets the name unless it answers
    move,         // it wrote from another address: it moves there once that address answers
};

struct ClientRecord {
    Address addr;  // exactly as the receive filled it in; also the destination of its lines
    char name[NAME_SIZE];
    LocalAddress local;            // the address of this host it writes to, which its lines leave from
    DueBucket share;               // its share of the relay (share.hpp), on the monotonic clock
    std::uint64_t dropped;         // datagrams beyond its share since it was last within it
    std::int64_t registered_us;    // its login, on the monotonic clock
    std::int64_t heard_us;         // its last datagram, on the monotonic clock
    char token[TOKEN_LENGTH];      // its welcome's, which only its address has seen
    bool proven;                   // it sent the token back: it receives at its address
    char text_seal[SEAL_SIZE];     // the seal of the server's text toward it, once proven
    std::uint64_t relayed;         // its lines relayed, for the operator's roster
    std::uint64_t dropped_in_all;  // its datagrams beyond its share, ever
    std::uint32_t echoes;          // the server's own lines it sent back, since first_echo_us
    std::int64_t first_echo_us;
    DueBucket who_pace;    // its /who answered (presence_pace.hpp)
    DueBucket claim_pace;  // its being told that someone tried its name (presence_pace.hpp)
    // Datagrams from its address without its seal, once it proved: dropped (unsealed.hpp).
    std::uint64_t unsealed;         // since they were last told
    std::uint64_t unsealed_in_all;  // ever, for the operator's roster
    std::int64_t unsealed_due_us;   // when they may next be told
    // Its pending check (checks.hpp): the challenge's nonce, when it began,
    // when the next challenge or its end is due, and the other address it
    // concerns (where the session moves, or who claims its name).
    Check check;
    std::uint64_t check_nonce;
    std::int64_t check_started_us;
    std::int64_t check_due_us;
    Address check_address;
    LocalAddress check_local;
    Address claim_told;  // the last claimant it was told of, and when
    std::int64_t claim_told_us;
    // It logged in with the session of an earlier run of this server: a
    // participant taken back after a restart (presence.hpp).
    bool returned;
};

// Filled from the first free slot upward; a slot is freed when the system
// reports that nobody listens at its address any more (for a proven session,
// when it then answers no challenge: checks.hpp), when a participant that
// keeps itself alive has gone silent, or for a newcomer to a full table
// (see proof.hpp).
extern ClientRecord clients[MAX_CLIENTS];

// A slot is free while it has no address: every byte zero. No registered
// slot has a zero port or host: a datagram from port 0 or address 0 is refused.
bool is_free(const ClientRecord& slot);

// The record of the participant source (the same host and port,
// same_address), or nullptr: the one lookup a datagram takes.
ClientRecord* find_client(const Address& source);

// The participant registered under name, byte for byte, or nullptr: a name
// is held by one participant at a time.
ClientRecord* find_name(std::string_view name);

// Registers source, writing to local, under text in the first free slot, as
// heard at now_us. Returns its record, or nullptr when the table is full.
ClientRecord* add_client(const Address& source, const LocalAddress& local, std::string_view text, std::int64_t now_us);

// A login under another name from a registered address: a new participant
// there (the old client ended and another took its port). It starts afresh
// under text, but for its standing in the share, which no login resets.
void restart_client(ClientRecord* client, std::string_view text, std::int64_t now_us);

// The registered participants.
std::size_t registered_count();

// Frees the slot of a participant that is gone: every byte zero, as at start.
void free_client(const Address& gone);
