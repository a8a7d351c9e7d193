/*
 * Weighs each receive by three signs, a datagram count per window, newly dropped datagrams and a
 * backlog, and lets each renew one hold time that alone decides the answer.
 */
#include "server/flood.hpp"

bool watch_flood(FloodWatch* watch, const Intake& intake, std::int64_t now_us)
{
    if (now_us - watch->window_us >= FLOOD_WINDOW_US) {
        watch->window_us = now_us;
        watch->count = 0;
    }
    watch->count += static_cast<std::int64_t>(intake.datagrams);
    // Unequal, not greater, so a 32-bit count that wraps still shows.
    const bool dropped = intake.overflows != watch->overflows;
    watch->overflows = intake.overflows;
    const bool behind = (intake.buffer_bytes > 0 && intake.waiting_bytes > intake.buffer_bytes / FLOOD_BACKLOG_PART) ||
                        intake.queued_lines > FLOOD_QUEUED_LINES;
    if (dropped || behind || watch->count > FLOOD_DATAGRAMS_PER_WINDOW) {
        watch->flooded_until_us = now_us + FLOOD_HOLD_US;
    }
    return now_us < watch->flooded_until_us;
}
