#include "server/notice_pace.hpp"

#include "server/clock.hpp"

namespace {

void roll(NoticePace* pace, std::int64_t now_us)
{
    if (now_us - pace->window_us < SECOND_US) return;
    pace->window_us = now_us;
    pace->sent = 0;
}

}  // namespace

bool pace_notice(NoticePace* pace, Notice kind, std::int64_t now_us)
{
    roll(pace, now_us);
    // Once notices of a kind are counted, later ones join the summary until
    // it goes, so that what is said keeps its order.
    if (pace->sent < NOTICES_PER_SECOND && pace->more[static_cast<int>(kind)] == 0) {
        ++pace->sent;
        return true;
    }
    ++pace->more[static_cast<int>(kind)];
    return false;
}

Summaries take_summaries(NoticePace* pace, std::int64_t now_us)
{
    if (now_us - pace->window_us < SECOND_US) return {0, 0};
    roll(pace, now_us);
    const Summaries due{pace->more[0], pace->more[1]};
    pace->sent = (due.joined > 0 ? 1 : 0) + (due.left > 0 ? 1 : 0);
    pace->more[0] = 0;
    pace->more[1] = 0;
    return due;
}

std::int64_t next_summary_us(const NoticePace& pace)
{
    if (pace.more[0] == 0 && pace.more[1] == 0) return INT64_MAX;
    return pace.window_us + SECOND_US;
}
