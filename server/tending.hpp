// The tending of the table as the clock goes: participants gone silent are
// freed, what was dropped beyond a share is told once the share is whole,
// what came without a session's seal is told, checks are followed up, and
// the numbered lines' acknowledgements and newest counts go when due.
#pragma once

#include "server/client_table.hpp"

#include <cstdint>

// A participant that has proved it receives (so its client, of this system,
// keeps itself alive) and is then not heard from with its seal for this long
// is gone: its client ended on a host that sends no report, or the host went
// away. Datagrams without the seal, which anyone can forge, do not count.
inline constexpr std::int64_t IDLE_LIMIT_US = 120 * 1000000LL;

// Whether a participant that kept itself alive has been silent too long.
bool gone_silent(const ClientRecord& client, std::int64_t now_us);

// When gone_silent, take_share_report or take_unsealed_report next turns
// true, or a check is due, for any slot; INT64_MAX when never.
std::int64_t next_table_event_us();

// When tend_table is next due: a table event, or the summaries of notices.
std::int64_t next_tending_us();

// What the clock makes due at now_us: participants that kept themselves
// alive and went silent are freed (and the others told), the count of those
// dropped beyond their share is told once their share is whole, and of those
// without a seal once a second, checks challenge again or end, and the
// summaries of notices go. Returns when it is next due.
std::int64_t tend_table(int socket, std::int64_t now_us);
