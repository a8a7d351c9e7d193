// A rate with bursts, kept as one time: when the bucket is whole again, the
// generic cell rate algorithm. Each datagram taken moves that time on by the
// rate's interval, from the clock when it lies in the past; one that would
// move it further ahead of the clock than the burst allows is not taken. A
// zero bucket is whole at any time, so that no time stands for "never", and
// the one time carries from one rate to another: a bucket ahead by more than
// a smaller rate allows waits until it is not. Either program uses it, in
// its own clock's unit: the server's microseconds, the client's nanoseconds.
#pragma once

#include <cstdint>

struct BucketRate {
    std::int64_t interval;  // what one datagram takes: the time between two at the steady rate
    std::int64_t ahead;     // how far ahead of the clock the bucket may be taken: a burst's intervals
};

// `per_second` a second of the clock whose second is `second`, in bursts of up to `burst`.
constexpr BucketRate bucket_rate(std::int64_t second, std::int64_t per_second, std::int64_t burst)
{
    return {second / per_second, burst * (second / per_second)};
}

// At most one in any `interval`, and no burst: a gate that opens again once
// the interval has passed since it last let one through.
constexpr BucketRate once_in(std::int64_t interval) { return {interval, interval}; }

struct DueBucket {
    std::int64_t whole_at;  // when all taken would have gone at the steady rate
};

// When the next may be taken: now, or when the bucket is no more than a
// burst ahead of the clock.
std::int64_t bucket_next(const DueBucket& bucket, BucketRate rate, std::int64_t now);

// Whether one more is within the rate at now; takes it when it is.
bool bucket_take(DueBucket* bucket, BucketRate rate, std::int64_t now);

// Takes one whether or not it is within the rate: what goes anyway counts too.
void bucket_count(DueBucket* bucket, BucketRate rate, std::int64_t now);

// Whether nothing taken is left to wait off: a whole burst may go at now.
bool bucket_whole(const DueBucket& bucket, std::int64_t now);
