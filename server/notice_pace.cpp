/*
 * Limits join and leave notices in two ways. One caps all notices in a second and counts the
 * overflow in more; the other allows an address one notice of each kind a minute and counts the
 * rest in held. Both counts wait in the caller's NoticePace until take_summaries adds them up and
 * clears them.
 */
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
    const Summaries due{pace->more[0] + pace->held[0], pace->more[1] + pace->held[1]};
    // With more {3, 0} and held {2, 0}, due is {5, 0} and sent becomes 1, leaving seven notices
    // for the new second.
    pace->sent = (due.joined > 0 ? 1 : 0) + (due.left > 0 ? 1 : 0);
    pace->more[0] = pace->more[1] = 0;
    pace->held[0] = pace->held[1] = 0;
    return due;
}

namespace {

std::int64_t last_told_us(const AddressNotices& a)
{
    const std::int64_t joined = a.told[0] ? a.told_us[0] : INT64_MIN;
    const std::int64_t left = a.told[1] ? a.told_us[1] : INT64_MIN;
    return joined > left ? joined : left;
}

}  // namespace

bool address_may_announce(NoticePace* pace, const Address& address, Notice kind, std::int64_t now_us)
{
    const int k = static_cast<int>(kind);
    AddressNotices* entry = nullptr;
    for (AddressNotices& a : pace->addresses) {
        if (same_address(a.address, address)) {
            entry = &a;
            break;
        }
        // An unused entry ranks as INT64_MIN, so it is taken before a remembered address is pushed
        // out.
        if (entry == nullptr || last_told_us(a) < last_told_us(*entry)) entry = &a;
    }
    if (!same_address(entry->address, address)) *entry = {address, {0, 0}, {false, false}};
    // A notice held back leaves told_us alone: the minute runs from the last one told, not the
    // last attempt.
    if (entry->told[k] && now_us - entry->told_us[k] < ADDRESS_NOTICE_US) {
        ++pace->held[k];
        return false;
    }
    entry->told[k] = true;
    entry->told_us[k] = now_us;
    return true;
}

std::int64_t next_summary_us(const NoticePace& pace)
{
    if (pace.more[0] + pace.more[1] + pace.held[0] + pace.held[1] == 0) return INT64_MAX;
    return pace.window_us + SECOND_US;
}
