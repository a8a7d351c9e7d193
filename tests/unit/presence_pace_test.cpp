// How often presence speaks to one participant: its /who answered, and, as
// a name's holder, told of a claim, each at most once a second.
#include "server/presence_pace.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts may_answer_who and may_tell_of_claim through one table of times, as both keep the same
// pace. Each call is given the time and reads and updates its own mark in the ClientRecord, so a
// participant's two paces do not affect one another.
constexpr std::int64_t START = 7 * SECOND_US;

struct Try {
    std::int64_t at;
    bool allowed;
};

TEST(PresencePace, WhoIsAnsweredAndAHolderToldOfAClaimAtMostOnceASecondEach)
{
    const struct {
        const char* what;
        bool (*pace)(ClientRecord*, std::int64_t);
    } paces[] = {{"/who", may_answer_who}, {"a claim", may_tell_of_claim}};
    const struct {
        const char* what;
        // Tried in order on one client. A refusal must not move the mark: after START and a
        // refusal half a second later, START + SECOND_US is allowed, as the second runs from
        // START.
        std::vector<Try> tries;
    } cases[] = {
        {"the first at once", {{START, true}}},
        {"the first at the clock's start too", {{0, true}, {0, false}, {SECOND_US, true}}},
        {"then none within the second",
         {{START, true}, {START, false}, {START + SECOND_US - 1, false}, {START + SECOND_US, true}}},
        {"those turned away keep it shut no longer",
         {{START, true}, {START + SECOND_US / 2, false}, {START + SECOND_US, true}}},
        {"after a long pause one, not a burst",
         {{START, true}, {START + 60 * SECOND_US, true}, {START + 60 * SECOND_US, false}}},
    };
    for (const auto& p : paces) {
        for (const auto& c : cases) {
            // A zeroed record has to mean never answered and not answered at time 0, or the case
            // that starts at 0 would be refused its first try.
            ClientRecord client{};
            for (std::size_t i = 0; i < c.tries.size(); ++i) {
                EXPECT_EQ(p.pace(&client, c.tries[i].at), c.tries[i].allowed)
                    << p.what << ": " << c.what << ", try " << i;
            }
        }
    }
}

TEST(PresencePace, EachParticipantsPaceAndEachKindIsItsOwn)
{
    ClientRecord alice{};
    ClientRecord bob{};
    EXPECT_TRUE(may_answer_who(&alice, START));
    EXPECT_TRUE(may_tell_of_claim(&alice, START)) << "a /who answered holds back no claim's notice";
    EXPECT_TRUE(may_answer_who(&bob, START)) << "nor another's /who";
    EXPECT_FALSE(may_answer_who(&alice, START));
    EXPECT_FALSE(may_tell_of_claim(&alice, START));
}

}  // namespace
