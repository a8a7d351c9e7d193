// Every line reaches every participant once and in order, or its loss is
// said: the real server and clients of each edition on a private network
// that loses a share of every packet.
#include "tests/harness/chat.hpp"
#include "tests/harness/lossy_network.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Case = std::tuple<EditionUnderTest, int>;  // the server's edition, the loss in percent

class Lossy : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const std::string why_not = enter_private_network();
        if (!why_not.empty()) GTEST_SKIP() << why_not;
        ASSERT_TRUE(set_loss(0));
        server = start_server(std::get<0>(GetParam()), {.directory = directory.path});
    }

    Process join(const EditionUnderTest& edition, const std::string& name)
    {
        Process client = spawn({edition.client, "127.0.0.1", std::to_string(server.port)});
        type(client, name + "\n");
        EXPECT_TRUE(wait_for_output(client, "[+] logged in as " + name + " (others here: "));
        return client;
    }

    // The messages a client showed, in the order shown: each relayed line's
    // text after its head, and each notice of loss as it stands.
    static std::vector<std::string> shown(const Process& client)
    {
        std::vector<std::string> messages;
        std::istringstream lines(without_colours(client.out));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t head = line.find("] : ");
            if (head != std::string::npos) {
                messages.push_back(line.substr(0, line.find(' ')) + ":" + line.substr(head + 4));
            } else if (line.find("lines lost") != std::string::npos || line.find("line lost") != std::string::npos) {
                messages.push_back(line);
            }
        }
        return messages;
    }

    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Lossy, EveryLineReachesEveryParticipantOnceAndInOrder)
{
    constexpr int LINES = 20;
    const std::vector<std::string> names = {"alice", "bob", "carol"};
    std::vector<Process> clients;
    clients.push_back(join(PLAIN, names[0]));
    clients.push_back(join(STYLED, names[1]));
    clients.push_back(join(PLAIN, names[2]));
    ASSERT_TRUE(set_loss(std::get<1>(GetParam())));
    // Each says its lines at a brisk typist's pace, the three interleaved.
    for (int line = 1; line <= LINES; ++line) {
        for (std::size_t who = 0; who < clients.size(); ++who) {
            type(clients[who], names[who] + std::to_string(line) + "\n");
        }
        std::this_thread::sleep_for(20ms);
    }
    for (std::size_t reader = 0; reader < clients.size(); ++reader) {
        std::vector<std::string> expected;
        for (std::size_t who = 0; who < clients.size(); ++who) {
            if (who == reader) continue;
            for (int line = 1; line <= LINES; ++line)
                expected.push_back(names[who] + ":" + names[who] + std::to_string(line));
        }
        wait_until([&] { return shown(clients[reader]).size() >= expected.size(); }, 10000ms,
                   [&] { pump(clients[reader], 50ms); });
        const std::vector<std::string> got = shown(clients[reader]);
        // In each writer's order, each once; across writers, the server's order.
        for (std::size_t who = 0; who < clients.size(); ++who) {
            if (who == reader) continue;
            std::vector<std::string> from_writer;
            for (const std::string& m : got) {
                if (m.rfind(names[who] + ":", 0) == 0) from_writer.push_back(m);
            }
            std::vector<std::string> wanted;
            for (int line = 1; line <= LINES; ++line)
                wanted.push_back(names[who] + ":" + names[who] + std::to_string(line));
            EXPECT_EQ(from_writer, wanted) << names[reader] << " from " << names[who];
        }
        EXPECT_EQ(got.size(), expected.size()) << names[reader] << ": nothing else, nothing lost";
    }
}

std::string case_label(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(std::get<0>(info.param).label) + "_" + std::to_string(std::get<1>(info.param)) + "_percent";
}

INSTANTIATE_TEST_SUITE_P(Losses, Lossy,
                         ::testing::Combine(::testing::Values(PLAIN, STYLED), ::testing::Values(0, 5, 20)), case_label);

}  // namespace
