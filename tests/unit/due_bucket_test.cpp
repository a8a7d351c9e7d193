// The one rate with bursts both programs keep: what it takes at a time, how
// it goes on at the steady rate, and the gate of one at a time.
#include "pace/due_bucket.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Three a second, in bursts of up to four, on a clock that counts thousandths.
constexpr BucketRate RATE = bucket_rate(1000, 4, 3);

struct Try {
    std::int64_t at;
    bool taken;
};

TEST(DueBucket, ABurstGoesAtOnceTheRestAtTheSteadyRateAndAPauseMakesItWholeAgain)
{
    // Four takes in 1000 ticks give an interval of 250, and a burst of three may run 3 * 250 = 750
    // ahead.
    static_assert(RATE.interval == 250 && RATE.ahead == 750);
    // In the third case, three takes at 5000 make the bucket whole at 5750. One more moves that to
    // 6000, which is no more than 750 ahead from 5250 on, so 5249 is refused and 5250 taken.
    const struct {
        const char* what;
        std::vector<Try> tries;
    } cases[] = {
        {"a zero bucket is whole at the clock's start", {{0, true}, {0, true}, {0, true}, {0, false}}},
        {"a burst at once, and no more", {{5000, true}, {5000, true}, {5000, true}, {5000, false}}},
        {"then one an interval on",
         {{5000, true}, {5000, true}, {5000, true}, {5249, false}, {5250, true}, {5250, false}, {5500, true}}},
        {"what is not taken costs nothing",
         {{5000, true}, {5000, true}, {5000, true}, {5000, false}, {5000, false}, {5250, true}}},
        {"at the steady rate, for ever", {{5000, true}, {5250, true}, {5500, true}, {5750, true}, {6000, true}}},
        {"whole again a burst's intervals after",
         {{5000, true}, {5000, true}, {5000, true}, {5750, true}, {5750, true}, {5750, true}, {5750, false}}},
    };
    for (const auto& c : cases) {
        DueBucket bucket{};
        for (std::size_t i = 0; i < c.tries.size(); ++i) {
            const Try& t = c.tries[i];
            // Asked before bucket_take, which moves the bucket on. bucket_next gives back the time
            // it was asked at when a take is due at once, and a later one otherwise.
            const bool due = bucket_next(bucket, RATE, t.at) == t.at;
            EXPECT_EQ(bucket_take(&bucket, RATE, t.at), t.taken) << c.what << ", try " << i;
            EXPECT_EQ(due, t.taken) << c.what << ", try " << i << ": as bucket_next says";
        }
    }
}

TEST(DueBucket, TheNextTakeIsDueWhenTheBucketIsABurstAheadAtMost)
{
    DueBucket bucket{};
    EXPECT_EQ(bucket_next(bucket, RATE, 5000), 5000);
    EXPECT_TRUE(bucket_whole(bucket, 5000));
    // bucket_count charges the bucket without asking whether there is room, so it can push it
    // beyond its burst, as the fourth call below does.
    for (int i = 0; i < 3; ++i) bucket_count(&bucket, RATE, 5000);
    EXPECT_FALSE(bucket_whole(bucket, 5000));
    EXPECT_EQ(bucket_next(bucket, RATE, 5000), 5250);
    EXPECT_EQ(bucket_next(bucket, RATE, 5100), 5250);
    // The bucket is now whole at 6000 instead of 5750, which moves the next take from 5250 to
    // 5500.
    bucket_count(&bucket, RATE, 5000);  // sent anyway
    EXPECT_EQ(bucket_next(bucket, RATE, 5000), 5500) << "what goes beyond the rate counts too";
    EXPECT_FALSE(bucket_whole(bucket, 5999));
    EXPECT_TRUE(bucket_whole(bucket, 6000)) << "four intervals after the first";
    EXPECT_EQ(bucket_next(bucket, RATE, 9000), 9000);
}

TEST(DueBucket, ABucketAheadByMoreThanASmallerRateAllowsWaitsUntilItIsNot)
{
    // The same interval of 250, but a burst of one, so at most 250 ahead. Whole at 5750 after
    // three takes at the larger rate, the bucket has room for a take at this one only from then
    // on.
    constexpr BucketRate SMALL = bucket_rate(1000, 4, 1);
    DueBucket bucket{};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(bucket_take(&bucket, RATE, 5000));
    EXPECT_FALSE(bucket_take(&bucket, SMALL, 5000));
    EXPECT_FALSE(bucket_take(&bucket, SMALL, 5749));
    EXPECT_TRUE(bucket_take(&bucket, SMALL, 5750)) << "whole again, it takes one of the smaller rate";
    EXPECT_FALSE(bucket_take(&bucket, SMALL, 5750));
}

TEST(DueBucket, AGateLetsOneThroughAndOpensAgainOnceItsIntervalHasPassed)
{
    constexpr BucketRate GATE = once_in(1000);
    // A gate acts as a burst of one: taken at 5000, it opens at 6000. Tries turned away in between
    // do not move that, and a pause until 60000 saves up nothing.
    const struct {
        const char* what;
        std::vector<Try> tries;
    } cases[] = {
        {"one at once, the first at the clock's start", {{0, true}, {0, false}, {999, false}, {1000, true}}},
        {"one, then none within the interval", {{5000, true}, {5000, false}, {5999, false}, {6000, true}}},
        {"what it turns away keeps it shut no longer",
         {{5000, true}, {5500, false}, {5900, false}, {6000, true}, {6999, false}, {7000, true}}},
        {"a long pause lets one through, not two", {{5000, true}, {60000, true}, {60000, false}}},
    };
    for (const auto& c : cases) {
        DueBucket gate{};
        for (std::size_t i = 0; i < c.tries.size(); ++i) {
            EXPECT_EQ(bucket_take(&gate, GATE, c.tries[i].at), c.tries[i].taken) << c.what << ", try " << i;
        }
    }
}

}  // namespace
