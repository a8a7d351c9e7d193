#include "server/tending.hpp"

#include "server/console.hpp"
#include "server/presence.hpp"
#include "server/share.hpp"

bool gone_silent(const ClientRecord& client, std::int64_t now_us)
{
    return client.proven && now_us - client.heard_us >= IDLE_LIMIT_US;
}

std::int64_t next_table_event_us()
{
    std::int64_t next = INT64_MAX;
    for (const ClientRecord& slot : clients) {
        if (is_free(slot)) continue;
        if (slot.proven && slot.heard_us + IDLE_LIMIT_US < next) next = slot.heard_us + IDLE_LIMIT_US;
        if (slot.dropped > 0 && slot.share.whole_at < next) next = slot.share.whole_at;
    }
    return next;
}

std::int64_t tend_table(std::int64_t now_us)
{
    for (ClientRecord& slot : clients) {
        if (is_free(slot)) continue;
        std::uint64_t dropped = 0;
        if (take_share_report(&slot, now_us, &dropped)) print_share_report(slot.addr, dropped);
        if (gone_silent(slot, now_us)) {
            announce_left(slot, Leaving::silent, now_us);
            slot = ClientRecord{};
        }
    }
    announce_due(now_us);
    return next_tending_us();
}

std::int64_t next_tending_us()
{
    const std::int64_t summaries_us = next_announcement_us();
    const std::int64_t table_us = next_table_event_us();
    return summaries_us < table_us ? summaries_us : table_us;
}
