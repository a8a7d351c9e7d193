#include "server/flood.hpp"

bool watch_flood(FloodWatch* watch, std::size_t datagrams, std::uint32_t overflows, std::int64_t now_us)
{
    if (now_us - watch->window_us >= FLOOD_WINDOW_US) {
        watch->window_us = now_us;
        watch->count = 0;
    }
    watch->count += static_cast<std::int64_t>(datagrams);
    const bool dropped = overflows != watch->overflows;
    watch->overflows = overflows;
    if (dropped || watch->count > FLOOD_DATAGRAMS_PER_WINDOW) watch->flooded_until_us = now_us + FLOOD_HOLD_US;
    return now_us < watch->flooded_until_us;
}
