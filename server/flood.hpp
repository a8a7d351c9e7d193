// Whether the server is flooded: more datagrams come, in all, than any chat
// sends, or more than the relay takes in time, so that the system drops some
// for a full receive buffer. Then every share shrinks (see client_table.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Datagrams in a tenth of a second beyond which the server is flooded:
// 20,000 a second, as much as 40 clients pasting at once at their pace of 500
// lines a second.
inline constexpr std::int64_t FLOOD_WINDOW_US = 100000;
inline constexpr std::int64_t FLOOD_DATAGRAMS_PER_WINDOW = 2000;

// Flooded stays on this long after the flood has fallen below the mark, so
// that a flood that pauses cannot catch the relay with its full shares again.
inline constexpr std::int64_t FLOOD_HOLD_US = 2000000;

struct FloodWatch {
    std::int64_t window_us;   // the window being counted began then
    std::int64_t count;       // datagrams in it
    std::uint32_t overflows;  // the system's count of dropped datagrams, as last seen
    std::int64_t flooded_until_us;
};

// Counts a batch of datagrams received at now_us, with the system's count of
// datagrams dropped since start; returns whether the server is flooded.
bool watch_flood(FloodWatch* watch, std::size_t datagrams, std::uint32_t overflows, std::int64_t now_us);
