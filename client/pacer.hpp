// The pace of what the client sends: a burst (a paste, a piped file) goes
// out at a rate the server and the others can take, the first datagrams at
// once and the rest at a steady rate. No one typing comes near it.
#pragma once

#include "pace/due_bucket.hpp"

#include <cstdint>

inline constexpr std::int64_t PACE_BURST = 32;
inline constexpr std::int64_t PACE_RATE = 500;  // datagrams a second

// On the client's clock, which counts nanoseconds.
inline constexpr BucketRate PACE = bucket_rate(1000000000, PACE_RATE, PACE_BURST);

struct Pacer {
    DueBucket sent;  // on the monotonic clock
};

// When the next datagram may go: it may run at most a burst ahead of the steady rate.
std::int64_t pacer_next_ns(const Pacer& pacer, std::int64_t now_ns);

// Counts a datagram sent, paced or not (the first login goes at once).
void pacer_sent(Pacer* pacer, std::int64_t now_ns);
