/*
 * Keeps a writer's lines in order with one counter, and times the acknowledgement from the first
 * line still owed one.
 */
#include "server/taken_lines.hpp"

LineTaken taken_judge(TakenLines* lines, std::uint64_t number, std::int64_t now_us)
{
    if (number == 0) return LineTaken::unnumbered;
    if (!lines->owed) {
        lines->owed = true;
        lines->owed_us = now_us;
    }
    if (number <= lines->taken) return LineTaken::duplicate;
    if (number > lines->taken + 1) return LineTaken::early;
    ++lines->taken;
    return LineTaken::take;
}

void taken_told(TakenLines* lines) { lines->owed = false; }

std::int64_t taken_ack_at_us(const TakenLines& lines)
{
    if (!lines.owed) return INT64_MAX;
    return lines.owed_us + ACK_DELAY_US;
}
