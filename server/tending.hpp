// The tending of the table as the clock goes: participants gone silent are
// freed, and what was dropped beyond a share is told once the share is whole.
#pragma once

#include "server/client_table.hpp"

#include <cstdint>

// A participant that has proved it receives (so its client, of this system,
// keeps itself alive) and is then not heard from for this long is gone: its
// client ended on a host that sends no report, or the host went away.
inline constexpr std::int64_t IDLE_LIMIT_US = 120 * 1000000LL;

// Whether a participant that kept itself alive has been silent too long.
bool gone_silent(const ClientRecord& client, std::int64_t now_us);

// When gone_silent or take_share_report next turns true for any slot; INT64_MAX when never.
std::int64_t next_table_event_us();

// When tend_table is next due: a table event, or the summaries of notices.
std::int64_t next_tending_us();

// What the clock makes due at now_us: participants that kept themselves
// alive and went silent are freed (and the others told), the count of those
// dropped beyond their share is told once their share is whole, and the
// summaries of notices go. Returns when it is next due.
std::int64_t tend_table(std::int64_t now_us);
