// Datagrams that reach a proven session's slot without its seal: anyone can
// write its address on a datagram, so they are dropped before anything else
// and counted, and the count is told on standard error, once a second at most.
#pragma once

#include "server/client_table.hpp"
#include "server/clock.hpp"

#include <cstdint>

// A forger may send them at any rate: one report a second per slot tells
// the operator all a stream of them would.
inline constexpr std::int64_t UNSEALED_REPORT_US = SECOND_US;

// Counts one datagram from the slot's address without its seal.
void count_unsealed(ClientRecord* client);

// Whether the count of those is due to be told at now_us; takes it when it is.
bool take_unsealed_report(ClientRecord* client, std::int64_t now_us, std::uint64_t* count);

// When the count is next due to be told; INT64_MAX when nothing is counted.
std::int64_t next_unsealed_report_us(const ClientRecord& client);
