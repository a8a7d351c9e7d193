// Whether the server is flooded: more datagrams come, in all, than 40 paced
// clients pasting at once send, or more than the relay takes in time, so that
// datagrams or lines to send wait for it, or the system drops some for a full
// receive buffer. Then every participant's share shrinks to the flooded one
// (see share.hpp), until FLOOD_HOLD_US after the last of these.
#pragma once

#include <cstddef>
#include <cstdint>

// Datagrams in a tenth of a second beyond which the server is flooded:
// 20,000 a second, as much as 40 clients pasting at once at their pace of 500
// lines a second.
inline constexpr std::int64_t FLOOD_WINDOW_US = 100000;
inline constexpr std::int64_t FLOOD_DATAGRAMS_PER_WINDOW = 2000;

// Datagrams waiting in more than this part of the receive buffer after a
// full batch (a quarter: with the 8 MiB the system makes of the server's 4 MiB
// request, as the buffer's size is measured, some 900 chat lines, a third
// of a second of relaying them to a full table) mean the relay has fallen
// behind, well before the buffer overflows and drops anyone's lines. Counting
// what it has taken would tell it late: a relay that is behind takes little.
inline constexpr std::uint32_t FLOOD_BACKLOG_PART = 4;

// Lines waiting to be sent beyond which the relay has fallen behind: 1,024,
// more than half a full table's clients pasting at once put there (each
// client's first burst is 32 lines, all read before many are sent), and to
// a full table some 64,000 sends, a fifth of a second of them. The queue
// holds twice as many (see outgoing.hpp), so that the lines taken before
// the flood is told and the flooded shares' bursts all fit.
inline constexpr std::size_t FLOOD_QUEUED_LINES = 1024;

// Flooded stays on this long after the flood has fallen below the mark, so
// that a flood that pauses cannot catch the relay with its full shares again.
inline constexpr std::int64_t FLOOD_HOLD_US = 2000000;

struct FloodWatch {
    std::int64_t window_us;   // the window being counted began then
    std::int64_t count;       // datagrams in it
    std::uint32_t overflows;  // the system's count of dropped datagrams, as last seen
    std::int64_t flooded_until_us;
};

// What one receive found.
struct Intake {
    std::size_t datagrams;
    std::uint32_t overflows;      // the system's count of dropped datagrams, since start
    std::uint32_t waiting_bytes;  // of datagrams still waiting after it
    std::uint32_t buffer_bytes;   // the receive buffer's size; 0 when not measured
    std::size_t queued_lines;     // lines waiting to be sent before it
};

// Counts a receive at now_us; returns whether the server is flooded.
bool watch_flood(FloodWatch* watch, const Intake& intake, std::int64_t now_us);
