/*
 * Does the table's timed work in one pass over the slots, then works out when the next pass is
 * due. The due times are the minimum over the occupied slots, the numbered lines and the
 * announcements, and INT64_MAX stands for nothing due.
 */
#include "server/tending.hpp"

#include "server/checks.hpp"
#include "server/console.hpp"
#include "server/numbered.hpp"
#include "server/presence.hpp"
#include "server/share.hpp"
#include "server/unsealed.hpp"

bool gone_silent(const ClientRecord& client, std::int64_t now_us)
{
    // Reached at exactly heard_us + IDLE_LIMIT_US, the time next_table_event_us gives, so a pass
    // run then frees the slot instead of finding it a moment early.
    return client.proven && now_us - client.heard_us >= IDLE_LIMIT_US;
}

std::int64_t next_table_event_us()
{
    std::int64_t next = INT64_MAX;
    for (const ClientRecord& slot : clients) {
        if (is_free(slot)) continue;
        if (slot.proven && slot.heard_us + IDLE_LIMIT_US < next) next = slot.heard_us + IDLE_LIMIT_US;
        if (slot.dropped > 0 && slot.share.whole_at < next) next = slot.share.whole_at;
        const std::int64_t unsealed_us = next_unsealed_report_us(slot);
        const std::int64_t check_us = next_check_us(slot);
        if (unsealed_us < next) next = unsealed_us;
        if (check_us < next) next = check_us;
    }
    const std::int64_t numbered_us = next_numbered_us();
    return numbered_us < next ? numbered_us : next;
}

std::int64_t tend_table(int socket, std::int64_t now_us)
{
    for (ClientRecord& slot : clients) {
        if (is_free(slot)) continue;
        std::uint64_t dropped = 0;
        if (take_share_report(&slot, now_us, &dropped)) print_share_report(slot.addr, dropped);
        std::uint64_t unsealed = 0;
        if (take_unsealed_report(&slot, now_us, &unsealed)) print_unsealed_report(slot.addr, unsealed);
        tend_check(socket, &slot, now_us);
        // tend_check may have freed the slot, and a freed one must not be announced as left.
        if (is_free(slot)) continue;
        if (gone_silent(slot, now_us)) {
            // Announced while the record still holds who left; the next line wipes it.
            announce_left(slot, Leaving::silent, now_us);
            slot = ClientRecord{};
        }
    }
    tend_numbered(socket, now_us);
    announce_due(now_us);
    // Worked out last, so that what this pass told or freed no longer counts as due.
    return next_tending_us();
}

std::int64_t next_tending_us()
{
    const std::int64_t summaries_us = next_announcement_us();
    const std::int64_t table_us = next_table_event_us();
    return summaries_us < table_us ? summaries_us : table_us;
}
