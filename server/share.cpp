#include "server/share.hpp"

bool within_share(ClientRecord* client, std::int64_t now_us, std::uint64_t* dropped, Share share)
{
    *dropped = 0;
    // The time the share would be whole again, were this datagram taken.
    const std::int64_t due = (client->share_due_us > now_us ? client->share_due_us : now_us) + share.interval_us;
    if (due - now_us > share.ahead_us) {
        count_beyond_share(client);
        return false;
    }
    take_share_report(client, now_us, dropped);
    client->share_due_us = due;
    return true;
}

bool take_share_report(ClientRecord* client, std::int64_t now_us, std::uint64_t* dropped)
{
    if (client->dropped == 0 || client->share_due_us > now_us) return false;
    *dropped = client->dropped;
    client->dropped = 0;
    return true;
}

void count_beyond_share(ClientRecord* client)
{
    ++client->dropped;
    ++client->dropped_in_all;
}
