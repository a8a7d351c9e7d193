// What the server asks a proven session that only the session can answer: a
// challenge, the seal alone with a fresh nonce, which its client answers with
// a reply of the same number. Anyone can forge a report that a port is closed,
// a login under a held name, or a datagram's source; only the session holds
// its token. So a report from its host frees it only when no answer comes, a
// claim on its name gets the name only when no answer comes, and a session
// that writes from a new address moves there only once that address answers.
// Each slot has at most one check pending, kept in the slot.
#pragma once

#include "server/client_table.hpp"
#include "server/clock.hpp"
#include "server/server_socket.hpp"

#include <cstdint>

// How long a check waits for an answer: a few round-trips across the world,
// with room for a lost datagram, and short enough that a client restarted
// under its own name, which tries the name again a second after its first
// refusal and takes another a second after that, gets it back.
inline constexpr std::int64_t CHECK_US = 1500 * SECOND_US / 1000;
// Challenges within it, two a second: one lost datagram, or two, is no absence.
inline constexpr int CHALLENGES = 3;
inline constexpr std::int64_t CHALLENGE_EVERY_US = CHECK_US / CHALLENGES;

// A report from the slot's host that its port is closed: a proven session is
// checked (unless a check is pending already), any other slot freed at once
// and the others told.
void take_port_closed(int socket, ClientRecord* client, std::int64_t now_us);

// A datagram with the session's seal, from arrival: the session is there, so
// a check of its port or of a claim ends answered; from another address than
// its own it starts a move there, one at a time.
void heard_proven(int socket, ClientRecord* session, const Arrival& arrival, std::int64_t now_us);

// A reply of number to the session's challenge, from arrival: a move pending
// to that address is made (the slot writes to it from now on).
void take_reply(ClientRecord* session, const Arrival& arrival, std::uint64_t number);

// Whether a login from arrival under the name a proven session holds is
// taken up: the holder is challenged and the claimant kept beside it, to get
// the name if the holder does not answer. False when it is to be refused now:
// the holder was heard within a check, or another claim is pending.
bool take_claim(int socket, ClientRecord* holder, const Arrival& arrival, std::int64_t now_us);

// What the clock makes due of the slot's check at now_us: the next
// challenge, or its end without an answer.
void tend_check(int socket, ClientRecord* slot, std::int64_t now_us);

// When the slot's check is next due; INT64_MAX when none is pending.
std::int64_t next_check_us(const ClientRecord& slot);
