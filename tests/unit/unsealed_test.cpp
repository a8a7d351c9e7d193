// Datagrams without a proven session's seal from its address: counted, and
// the count told at once, then at most once a second.
#include "server/unsealed.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t START = 7 * SECOND_US;

struct Step {
    std::int64_t at;
    int arriving;        // datagrams without the seal counted at `at`
    std::uint64_t told;  // the count told then; 0 when none
};

TEST(Unsealed, TheCountIsToldAtOnceThenAtMostOnceASecond)
{
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"the first at once", {{START, 1, 1}}},
        {"at the clock's start too", {{0, 1, 1}, {0, 1, 0}, {SECOND_US, 0, 1}}},
        {"those of the next second told at its end",
         {{START, 1, 1}, {START + 1, 5, 0}, {START + SECOND_US - 1, 0, 0}, {START + SECOND_US, 2, 7}}},
        {"nothing when nothing came", {{START, 1, 1}, {START + 5 * SECOND_US, 0, 0}}},
        {"after a pause at once again", {{START, 1, 1}, {START + 60 * SECOND_US, 3, 3}}},
    };
    for (const auto& c : cases) {
        ClientRecord client{};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            for (int k = 0; k < step.arriving; ++k) count_unsealed(&client);
            std::uint64_t count = 0;
            const bool told = take_unsealed_report(&client, step.at, &count);
            EXPECT_EQ(told ? count : 0, step.told) << c.what << ", step " << i;
        }
    }
}

TEST(Unsealed, TheRosterCountKeepsEveryOne)
{
    ClientRecord client{};
    std::uint64_t count = 0;
    for (int i = 0; i < 3; ++i) count_unsealed(&client);
    ASSERT_TRUE(take_unsealed_report(&client, START, &count));
    count_unsealed(&client);
    EXPECT_EQ(client.unsealed_in_all, 4u);
    EXPECT_EQ(next_unsealed_report_us(client), START + SECOND_US);
}

}  // namespace
