// Each participant's share of the relay, so that no one participant can
// silence the others, and the smaller share while the server is flooded.
#pragma once

#include "pace/due_bucket.hpp"
#include "server/client_table.hpp"
#include "server/clock.hpp"

#include <cstdint>

// Each participant's share of the relay: bursts of up to SHARE_BURST
// datagrams, and SHARE_RATE a second beyond them. A paced client, which sends
// at most 500 lines a second, never comes near it; datagrams beyond it are
// dropped unrelayed, so that no one participant can silence the others.
inline constexpr std::int64_t SHARE_RATE = 1000;
inline constexpr std::int64_t SHARE_BURST = 2500;

// While the server is flooded (more datagrams come than any chat sends, from
// however many sockets or addresses), each share shrinks to what a person
// types: bursts of FLOODED_SHARE_BURST and FLOODED_SHARE_RATE a second. What is
// dropped costs little, so the relay keeps up and every participant's own
// lines get through. The burst is small because every flooder takes it at
// once when the flood begins, and the relay sends each of those lines to all.
inline constexpr std::int64_t FLOODED_SHARE_RATE = 20;
inline constexpr std::int64_t FLOODED_SHARE_BURST = 10;

// A participant's standing is its share's bucket, one time, so it carries
// from one share to the other: one that was ahead by more than the flooded
// share allows waits until it is not.
inline constexpr BucketRate FULL_SHARE = bucket_rate(SECOND_US, SHARE_RATE, SHARE_BURST);
inline constexpr BucketRate FLOODED_SHARE = bucket_rate(SECOND_US, FLOODED_SHARE_RATE, FLOODED_SHARE_BURST);

// Whether a datagram from the participant, arriving at now_us on the
// monotonic clock, is within its share (the full one unless given another);
// counts it when not. When a participant whose datagrams were dropped is
// taken again with its share whole, *dropped is set to how many were, else
// to 0.
bool within_share(ClientRecord* client, std::int64_t now_us, std::uint64_t* dropped, BucketRate share = FULL_SHARE);

// Counts one of the participant's datagrams as beyond its share, though
// within_share took it.
void count_beyond_share(ClientRecord* client);

// Whether the count of a participant's datagrams beyond its share is due to
// be told, its share being whole again; takes the count when it is.
bool take_share_report(ClientRecord* client, std::int64_t now_us, std::uint64_t* dropped);
