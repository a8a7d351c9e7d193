// The pace of what the client sends: a burst (a paste, a piped file) goes
// out at a rate the server and the others can take, the first datagrams at
// once and the rest at a steady rate. No one typing comes near it.
#pragma once

#include <cstdint>

inline constexpr std::int64_t PACE_BURST = 32;
inline constexpr std::int64_t PACE_INTERVAL_NS = 1000000000 / 500;  // 500 datagrams a second

struct Pacer {
    // When all that was sent would have gone at the steady rate, on the monotonic clock.
    std::int64_t due_ns;
};

// When the next datagram may go: it may run at most a burst ahead of the steady rate.
std::int64_t pacer_next_ns(const Pacer& pacer, std::int64_t now_ns);

void pacer_sent(Pacer* pacer, std::int64_t now_ns);
