/*
 * Counts unsealed datagrams per slot, and spaces the reports by a due time set at each one.
 */
#include "server/unsealed.hpp"

void count_unsealed(ClientRecord* client)
{
    ++client->unsealed;
    ++client->unsealed_in_all;
}

bool take_unsealed_report(ClientRecord* client, std::int64_t now_us, std::uint64_t* count)
{
    if (client->unsealed == 0 || now_us < next_unsealed_report_us(*client)) return false;
    *count = client->unsealed;
    client->unsealed = 0;
    // Datagrams counted within this interval wait for its end; after a longer lull, the next is
    // due at once.
    client->unsealed_due_us = now_us + UNSEALED_REPORT_US;
    return true;
}

std::int64_t next_unsealed_report_us(const ClientRecord& client)
{
    return client.unsealed == 0 ? INT64_MAX : client.unsealed_due_us;
}
