// The one budget of the server's answers: to one address, to one
// participant on loopback, one refusal at a time, and in all, each for a
// second.
#include "server/answer_budget.hpp"

#include "tests/unit/address_of.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t START = 7000000;
// Times are in microseconds. An answer taken at START still counts at START + SECOND - 1 and no
// longer at START + SECOND.
constexpr std::int64_t SECOND = 1000000;

// `count` answers of kind to ip:port at `at`, each taken or not.
struct Ask {
    const char* ip;
    unsigned short port;
    Answer kind;
    std::int64_t at;
    int count;
    // Holds for each of the count answers alike, so a turn from taken to refused needs another
    // Ask.
    bool taken;
};

// Nothing is sent to these addresses: the budget is a pure decision.
// 192.0.2.0/24 is the network set aside for documentation.
TEST(AnswerBudget, AnswersGoTenASecondToOneAddressOneRefusalToOneParticipantAndAHundredInAll)
{
    const struct {
        const char* what;
        std::vector<Ask> asks;
    } cases[] = {
        {"ten a second to one participant on loopback, not eleven",
         {{"127.0.0.1", 4000, Answer::note, START, 10, true}, {"127.0.0.1", 4000, Answer::welcome, START, 1, false}}},
        {"the same on IPv6 loopback",
         {{"::1", 4000, Answer::welcome, START, 10, true}, {"::1", 4000, Answer::note, START, 1, false}}},
        {"ten at the clock's start too",
         {{"127.0.0.1", 4000, Answer::note, 0, 10, true}, {"127.0.0.1", 4000, Answer::note, 0, 1, false}}},
        {"each counts for a second, no longer",
         {{"127.0.0.1", 4000, Answer::note, START, 10, true},
          {"127.0.0.1", 4000, Answer::note, START + SECOND - 1, 1, false},
          {"127.0.0.1", 4000, Answer::note, START + SECOND, 10, true},
          {"127.0.0.1", 4000, Answer::note, START + SECOND, 1, false}}},
        {"on loopback each participant has its own ten",
         {{"127.0.0.1", 4000, Answer::note, START, 10, true}, {"127.0.0.1", 4001, Answer::note, START, 10, true}}},
        {"off loopback ten to one address, whatever its ports",
         {{"192.0.2.7", 4000, Answer::welcome, START, 5, true},
          {"192.0.2.7", 4001, Answer::welcome, START, 5, true},
          {"192.0.2.7", 4002, Answer::welcome, START, 1, false},
          {"192.0.2.8", 4000, Answer::welcome, START, 1, true}}},
        {"one refusal a second to one participant",
         {{"127.0.0.1", 4000, Answer::refusal, START, 1, true},
          {"127.0.0.1", 4000, Answer::refusal, START, 1, false},
          {"127.0.0.1", 4000, Answer::note, START, 1, true},
          {"127.0.0.1", 4001, Answer::refusal, START, 1, true},
          {"127.0.0.1", 4000, Answer::refusal, START + SECOND - 1, 1, false},
          {"127.0.0.1", 4000, Answer::refusal, START + SECOND, 1, true}}},
        {"a refusal after other answers",
         {{"127.0.0.1", 4000, Answer::welcome, START, 3, true}, {"127.0.0.1", 4000, Answer::refusal, START, 1, true}}},
    };
    for (const auto& c : cases) {
        // One budget for each case: the cases reuse addresses and times, and one goes back to
        // clock zero, so counts left over would spoil the next.
        AnswerBudget budget{};
        for (std::size_t i = 0; i < c.asks.size(); ++i) {
            const Ask& a = c.asks[i];
            for (int n = 0; n < a.count; ++n) {
                EXPECT_EQ(within_budget(&budget, address(a.ip, a.port), a.kind, a.at), a.taken)
                    << c.what << ", ask " << i << ", answer " << n;
            }
        }
    }
}

TEST(AnswerBudget, AHundredAnswersASecondGoInAllAndNoMore)
{
    AnswerBudget budget{};
    // A new port for each answer makes a new participant on loopback, so only the total can turn
    // one away. The counter is an unsigned short: a limit of 65535 or more would keep this loop
    // from ending.
    for (unsigned short port = 1; port <= ANSWERS_PER_SECOND; ++port) {
        ASSERT_TRUE(within_budget(&budget, address("127.0.0.1", port), Answer::welcome, START)) << port;
    }
    EXPECT_FALSE(within_budget(&budget, address("127.0.0.1", 5000), Answer::welcome, START));
    // The first refusal to a participant not seen before, so neither its ten nor its one refusal
    // stands in the way. Those taken at START still count in this last microsecond.
    EXPECT_FALSE(within_budget(&budget, address("::1", 5000), Answer::refusal, START + SECOND - 1)) << "in all";
    // All of them fit again, though two answers were just turned away: what is refused uses up
    // nothing.
    for (unsigned short port = 1; port <= ANSWERS_PER_SECOND; ++port) {
        ASSERT_TRUE(within_budget(&budget, address("127.0.0.1", port), Answer::welcome, START + SECOND)) << port;
    }
    EXPECT_FALSE(within_budget(&budget, address("127.0.0.1", 5000), Answer::welcome, START + SECOND));
}

}  // namespace
