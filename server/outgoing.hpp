// Lines composed for other participants and not yet sent: a bounded queue
// that the loop sends from one batch at a time, receiving between batches,
// so that what comes meanwhile is read and judged by the shares before the
// system's receive buffer fills and drops it unread, whoever sent it.
#pragma once

#include "server/client_table.hpp"
#include "server/flood.hpp"
#include "server/share.hpp"

#include <cstddef>
#include <cstdint>

// A line's recipients are slots of the table, one bit each.
static_assert(MAX_CLIENTS <= 64);

// Lines the queue holds. Once the server is flooded, each participant adds at
// most a flooded share's burst at once (its standing carries, and is never
// more than that burst ahead), 64 * 10 lines; before, the queue's own mark
// tells the flood (see flood.hpp), after at most one more receive's lines.
// All together stay below this, so that the shares, not the queue, decide
// whose lines are dropped. Some 2 MiB, of which only about twice the lines
// waiting at once are touched.
inline constexpr std::size_t QUEUED_LINES = 2048;
static_assert(FLOOD_QUEUED_LINES + RECEIVE_BATCH + MAX_CLIENTS * FLOODED_SHARE_BURST < QUEUED_LINES);

// Queues one datagram of size bytes (at most MESSAGE_SIZE) to each slot of
// recipients. False, and nothing queued, when the queue is full.
bool queue_line(const char* datagram, std::size_t size, std::uint64_t recipients);

// Adds recipients to the line queued last (there is one).
void add_to_newest_line(std::uint64_t recipients);

// Whether the queue has room for a line, moving what waits to its start when that makes room.
bool queue_has_room();

// Lines waiting, some perhaps sent to part of their recipients.
std::size_t queued_lines();

// Sends the oldest deliveries waiting, at most one send call's worth, at
// now_us, each numbered toward a proven session (numbered.hpp). A slot that
// is free by then is skipped.
void send_queued(int socket, std::int64_t now_us);

// A slot that takes a new participant gets none of the lines queued before.
void withdraw_queued(const ClientRecord& slot);
