// How many join and leave notices go: eight a second in all, summaries
// included, each kind counted beyond that and summarised once the second
// has passed, in the order things happened.
#include "server/notice_pace.hpp"

#include "tests/unit/address_of.hpp"

#include "server/clock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives a NoticePace with times passed in by hand, so no test waits. pace_notice lets a notice go
// or counts it, take_summaries hands over the counts and clears them once their second has passed,
// and next_summary_us says when that will be, or INT64_MAX with nothing counted.
// address_may_announce keeps its own memory of addresses in the same NoticePace, and what it
// refuses joins the same counts.
constexpr std::int64_t START = 7 * SECOND_US;

// At `at`, `count` notices of kind, each let go or not; or, when count is
// 0, the summaries taken, of `joined` and `left`.
struct Step {
    std::int64_t at;
    Notice kind;
    int count;
    bool goes;
    std::size_t joined;
    std::size_t left;
};

Step notices(std::int64_t at, Notice kind, int count, bool goes) { return {at, kind, count, goes, 0, 0}; }
// The kind and goes given here are fillers: with a count of 0 the loop reads just at, joined and
// left.
Step summaries(std::int64_t at, std::size_t joined, std::size_t left)
{
    return {at, Notice::joined, 0, false, joined, left};
}

TEST(NoticePace, EightGoASecondInAllSummariesIncludedAndTheRestAreSummarisedOnceItHasPassed)
{
    constexpr Notice JOINED = Notice::joined;
    constexpr Notice LEFT = Notice::left;
    // The first moment of the next second. The boundary is exact: summaries asked for at NEXT - 1
    // are empty, and at NEXT they hold the counts.
    const std::int64_t NEXT = START + SECOND_US;
    const struct {
        const char* what;
        // Run in order on one pace, so a step depends on those before it. With one join and one
        // leave counted at START, the summaries taken at NEXT use two of that second's eight, so
        // six leaves go and the seventh is counted.
        std::vector<Step> steps;
    } cases[] = {
        {"eight a second of either kind",
         {notices(START, JOINED, 5, true), notices(START, LEFT, 3, true), notices(START, LEFT, 1, false)}},
        {"none to summarise", {notices(START, JOINED, 8, true), summaries(NEXT, 0, 0)}},
        {"the rest counted, summarised once the second has passed",
         {notices(START, JOINED, 8, true), notices(START, JOINED, 4, false), notices(START, LEFT, 2, false),
          summaries(NEXT - 1, 0, 0), summaries(NEXT, 4, 2), summaries(NEXT, 0, 0)}},
        {"two summaries count as two of the next second's eight",
         {notices(START, JOINED, 8, true), notices(START, JOINED, 1, false), notices(START, LEFT, 1, false),
          summaries(NEXT, 1, 1), notices(NEXT, LEFT, 6, true), notices(NEXT, LEFT, 1, false)}},
        {"one summary as one",
         {notices(START, LEFT, 8, true), notices(START, LEFT, 1, false), summaries(NEXT, 0, 1),
          notices(NEXT, JOINED, 7, true), notices(NEXT, JOINED, 1, false)}},
        {"a kind once counted waits for its summary, in order",
         {notices(START, JOINED, 8, true), notices(START, JOINED, 1, false), notices(NEXT, JOINED, 1, false),
          notices(NEXT, LEFT, 1, true), summaries(NEXT + SECOND_US, 2, 0)}},
        {"the next second's eight after it",
         {notices(START, JOINED, 8, true), notices(NEXT, JOINED, 8, true), notices(NEXT, JOINED, 1, false)}},
    };
    for (const auto& c : cases) {
        NoticePace pace{};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.count == 0) {
                const Summaries due = take_summaries(&pace, s.at);
                EXPECT_EQ(due.joined, s.joined) << c.what << ", step " << i;
                EXPECT_EQ(due.left, s.left) << c.what << ", step " << i;
            }
            // A refused call has a side effect: it counts the notice. That also holds back its
            // kind in the next second until the summary is taken, which is why the join at NEXT is
            // refused while a leave goes, and the summary later tells of 2 joins.
            for (int n = 0; n < s.count; ++n) {
                EXPECT_EQ(pace_notice(&pace, s.kind, s.at), s.goes) << c.what << ", step " << i << ", notice " << n;
            }
        }
    }
}

TEST(NoticePace, ASummaryIsDueOnceTheSecondItWasCountedInHasPassed)
{
    NoticePace pace{};
    EXPECT_EQ(next_summary_us(pace), INT64_MAX) << "none to tell";
    for (int n = 0; n < NOTICES_PER_SECOND; ++n) pace_notice(&pace, Notice::joined, START);
    EXPECT_EQ(next_summary_us(pace), INT64_MAX);
    pace_notice(&pace, Notice::left, START + 10);
    // The wait runs from START, when the second began, and not from START + 10, when the leave was
    // counted.
    EXPECT_EQ(next_summary_us(pace), START + SECOND_US);
    take_summaries(&pace, START + SECOND_US);
    EXPECT_EQ(next_summary_us(pace), INT64_MAX) << "told";
}

TEST(NoticePace, AnAddressIsAnnouncedJoiningAndLeavingOnceAMinuteEach)
{
    const Address one = address("127.0.0.2", 4000);
    const Address other = address("127.0.0.2", 4001);
    const struct {
        const char* what;
        Address at;
        Notice kind;
        std::int64_t after_us;  // since START
        bool goes;
    } steps[] = {
        {"its first join", one, Notice::joined, 0, true},
        {"its first leave", one, Notice::left, 1, true},
        {"a join again within the minute", one, Notice::joined, 2, false},
        {"another port is another address", other, Notice::joined, 3, true},
        {"a leave again within the minute", one, Notice::left, 59 * SECOND_US, false},
        {"a minute after its join", one, Notice::joined, 60 * SECOND_US, true},
        {"and after its leave", one, Notice::left, 60 * SECOND_US + 1, true},
    };
    NoticePace pace{};
    std::size_t counted = 0;
    for (const auto& step : steps) {
        EXPECT_EQ(address_may_announce(&pace, step.at, step.kind, START + step.after_us), step.goes) << step.what;
        // Two steps are refused, the join after 2 microseconds and the leave after 59 seconds, so
        // the summaries must add up to 2.
        counted += step.goes ? 0 : 1;
    }
    // Joins refused by pace_notice make later joins wait, but one refused for its address must
    // not, or a single address coming and going could silence the others.
    EXPECT_TRUE(pace_notice(&pace, Notice::joined, START + 60 * SECOND_US)) << "they hold no other notice back";
    const Summaries due = take_summaries(&pace, START + 61 * SECOND_US);
    EXPECT_EQ(due.joined + due.left, counted) << "and are summarised";
}

TEST(NoticePace, AnAddressRememberedLongestAgoGivesItsPlaceToANewOne)
{
    NoticePace pace{};
    // Fills all the places, with times one microsecond apart so that port 1000 is the oldest.
    for (unsigned i = 0; i < ADDRESSES_PACED; ++i) {
        EXPECT_TRUE(address_may_announce(&pace, address("127.0.0.2", static_cast<unsigned short>(1000 + i)),
                                         Notice::joined, START + i));
    }
    EXPECT_TRUE(address_may_announce(&pace, address("127.0.0.3", 1), Notice::joined, START + 1000));
    EXPECT_TRUE(address_may_announce(&pace, address("127.0.0.2", 1000), Notice::joined, START + 1001))
        << "the first was forgotten";
    EXPECT_FALSE(address_may_announce(&pace, address("127.0.0.2", 1002), Notice::joined, START + 1002))
        << "a later one is still remembered";
}

}  // namespace
