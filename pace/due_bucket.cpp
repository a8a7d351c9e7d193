/*
 * Taking asks bucket_next first; counting moves whole_at on regardless.
 */
#include "pace/due_bucket.hpp"

namespace {

std::int64_t later(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

}  // namespace

std::int64_t bucket_next(const DueBucket& bucket, BucketRate rate, std::int64_t now)
{
    // With interval 10 and ahead 30, three taken at 100 from a zero bucket leave whole_at 130, so
    // the next is due at 110.
    return later(now, bucket.whole_at + rate.interval - rate.ahead);
}

bool bucket_take(DueBucket* bucket, BucketRate rate, std::int64_t now)
{
    if (bucket_next(*bucket, rate, now) > now) return false;
    bucket_count(bucket, rate, now);
    return true;
}

void bucket_count(DueBucket* bucket, BucketRate rate, std::int64_t now)
{
    bucket->whole_at = later(bucket->whole_at, now) + rate.interval;
}

bool bucket_whole(const DueBucket& bucket, std::int64_t now) { return bucket.whole_at <= now; }
