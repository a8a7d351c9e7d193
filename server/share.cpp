/*
 * Meters each client's datagrams against its time bucket, and holds the tally of refused ones
 * until the bucket is whole again.
 */
#include "server/share.hpp"

bool within_share(ClientRecord* client, std::int64_t now_us, std::uint64_t* dropped, BucketRate share)
{
    *dropped = 0;
    if (bucket_next(client->share, share, now_us) > now_us) {
        count_beyond_share(client);
        return false;
    }
    // Asked before this datagram is counted, since counting it may leave the bucket less than
    // whole.
    take_share_report(client, now_us, dropped);
    bucket_count(&client->share, share, now_us);
    return true;
}

bool take_share_report(ClientRecord* client, std::int64_t now_us, std::uint64_t* dropped)
{
    if (client->dropped == 0 || !bucket_whole(client->share, now_us)) return false;
    *dropped = client->dropped;
    client->dropped = 0;
    return true;
}

void count_beyond_share(ClientRecord* client)
{
    ++client->dropped;
    ++client->dropped_in_all;
}
