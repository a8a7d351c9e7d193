// What the server answers, and whom it keeps: a welcome, the refusals and
// their budget, the refresh, the slots nobody can reach, the reports that
// free a slot, participants gone silent, and servers registered at each other.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr Millis QUIET = 300ms;

const std::string FULL = "[-] the chat is full (64 participants): not logged in";

std::string refusal(const std::string& text) { return "[-] not logged in, line not relayed: " + text; }

class Answers : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override { server = start_server(GetParam(), {.directory = directory.path}); }

    // The next datagram's bytes, or "<none>".
    static std::string next(const UdpPeer& peer, Millis timeout = PATIENCE)
    {
        const std::optional<Datagram> d = peer.receive(timeout);
        return d ? d->bytes : "<none>";
    }

    std::vector<std::unique_ptr<UdpPeer>> fill(int count)
    {
        std::vector<std::unique_ptr<UdpPeer>> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<UdpPeer>());
            EXPECT_EQ(log_in(*peers.back(), server.port, "p" + std::to_string(i)), welcome("p" + std::to_string(i), i));
        }
        return peers;
    }

    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Answers, EachFirstDatagramIsAnsweredByItsSizeAndTheTable)
{
    const struct {
        const char* what;
        int others;            // participants already registered
        std::string datagram;  // the newcomer's first
        std::string answer;    // at the length of its text, no padding
        bool registered;       // a line of another participant reaches it afterwards
    } cases[] = {
        {"a login", 1, padded("alice", USERNAME_SIZE), welcome("alice", 1), true},
        {"a login with a control", 0, padded("al\033[2Jice", USERNAME_SIZE), welcome("al?[2Jice", 0), true},
        {"a line of what a tool sends", 1, "just typed", welcome("just typed", 1), true},
        {"a chat line", 1, padded("my first line", MESSAGE_SIZE), refusal("my first line"), false},
        {"a chat line, cut to fit", 1, padded(std::string(1000, 'x'), MESSAGE_SIZE),
         refusal(std::string(1023 - 37, 'x')), false},
        {"another server's welcome", 1, welcome("x", 0), "<none>", false},
        {"another server's refusal", 1, refusal("x"), "<none>", false},
        {"a full table", 64, padded("late", USERNAME_SIZE), FULL, false},
    };
    for (const auto& c : cases) {
        RunningServer fresh = start_server(GetParam(), {.directory = directory.path});
        std::swap(server, fresh);
        const std::vector<std::unique_ptr<UdpPeer>> others = fill(c.others);
        const UdpPeer newcomer;
        newcomer.send_to(server.port, c.datagram);
        EXPECT_EQ(next(newcomer, c.answer == "<none>" ? QUIET : PATIENCE), c.answer) << c.what;
        if (c.others == 0) continue;
        others[0]->send_to(server.port, padded("to all", MESSAGE_SIZE));
        const std::optional<Datagram> line = newcomer.receive(c.registered ? PATIENCE : QUIET);
        EXPECT_EQ(line.has_value(), c.registered) << c.what;
    }
}

TEST_P(Answers, RefusalsAreBoundedPerAddressAndInAll)
{
    const UdpPeer stranger;
    for (int i = 0; i < 5; ++i) stranger.send_to(server.port, padded("line " + std::to_string(i), MESSAGE_SIZE));
    EXPECT_EQ(next(stranger), refusal("line 0"));
    EXPECT_TRUE(stranger.silent_for(QUIET)) << "one refusal a second to one address";
    std::this_thread::sleep_for(1000ms);
    stranger.send_to(server.port, padded("a second later", MESSAGE_SIZE));
    EXPECT_EQ(next(stranger), refusal("a second later"));

    // Many addresses: at most 100 refusals a second in all.
    std::vector<std::unique_ptr<UdpPeer>> crowd;
    for (int i = 0; i < 150; ++i) crowd.push_back(std::make_unique<UdpPeer>());
    for (const auto& peer : crowd) peer->send_to(server.port, padded("hello?", MESSAGE_SIZE));
    int answered = 0;
    for (const auto& peer : crowd) answered += peer->receive(20ms) ? 1 : 0;
    EXPECT_LE(answered, 100);
    EXPECT_GE(answered, 50);
}

TEST_P(Answers, NobodyAtPortOrAddressZeroTakesASlot)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging a source takes a raw socket";
    for (int i = 0; i < 64; ++i)
        send_forged("127.0.0.1", 0, server.port, padded("p" + std::to_string(i), USERNAME_SIZE));
    const UdpPeer alice;
    EXPECT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0)) << "the table is as empty as at start";
}

TEST_P(Answers, OnlyAReportFromTheParticipantsOwnHostFreesItsSlot)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging an ICMP report takes a raw socket";
    const UdpPeer alice;
    UdpPeer bob;
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 1));
    // A router or a third host on the way says bob's port is closed: it is not.
    send_forged_unreachable("127.0.0.9", server.port, bob.port);
    std::this_thread::sleep_for(100ms);
    alice.send_to(server.port, padded("still there?", MESSAGE_SIZE));
    EXPECT_EQ(mask_times(text_of(next(bob))), expected_line(GetParam().edition, "alice", "still there?"));
    // Said by bob's own host, the same report has the server challenge his
    // session: he answers, and keeps his slot past the check.
    send_forged_unreachable("127.0.0.1", server.port, bob.port);
    EXPECT_TRUE(bob.silent_for(CHECKED));
    alice.send_to(server.port, padded("and now?", MESSAGE_SIZE));
    EXPECT_EQ(mask_times(text_of(next(bob))), expected_line(GetParam().edition, "alice", "and now?"));
    // A client that no longer answers is freed once the check is over.
    bob.answers_challenges = false;
    send_forged_unreachable("127.0.0.1", server.port, bob.port);
    std::this_thread::sleep_for(CHECKED);
    while (bob.receive_any(0ms)) {  // the challenges it left unanswered
    }
    alice.send_to(server.port, padded("and now?", MESSAGE_SIZE));
    EXPECT_TRUE(bob.silent_for(QUIET));
}

// A full table on a server whose clock runs a minute a second: 64 logins of
// another make, each heard from again (a short line, which reaches only
// those who proved they receive) but for `unheard`; the one at `proving`
// sends its token back instead.
struct FullTable {
    ScratchDirectory directory;
    RunningServer server;
    std::vector<std::unique_ptr<UdpPeer>> peers;

    FullTable(const EditionUnderTest& edition, int proving, int unheard)
    {
        server = start_server(edition, {.directory = directory.path, .environment = {"LD_PRELOAD=" FAST_CLOCK}});
        for (int i = 0; i < 64; ++i) {
            peers.push_back(std::make_unique<UdpPeer>());
            const std::string name = "p" + std::to_string(i);
            if (i == proving) {
                EXPECT_EQ(log_in(*peers.back(), server.port, name), welcome(name, i));
            } else {
                EXPECT_EQ(log_in_unproven(*peers.back(), server.port, name), welcome(name, i));
                if (i != unheard) peers.back()->send_to(server.port, "here");
            }
        }
        for (const auto& peer : peers) {
            while (peer->receive(0ms)) {
            }
        }
    }

    // The answer a newcomer gets once it is no longer that the table is full.
    std::string newcomer_answer(const UdpPeer& late)
    {
        EXPECT_EQ(log_in(late, server.port, "late"), FULL);
        std::string answer;
        wait_until(
            [&] {
                std::this_thread::sleep_for(300ms);
                answer = log_in(late, server.port, "late");
                return answer != FULL;
            },
            10000ms);
        return answer;
    }
};

TEST_P(Answers, AParticipantThatProvedItReceivesAndWentSilentIsFreed)
{
    FullTable table(GetParam(), 7, -1);
    const UdpPeer late;
    // Two minutes of silence are two seconds on this clock; the others, of
    // another make, keep their slots: nothing tells whether they are there.
    EXPECT_EQ(table.newcomer_answer(late), welcome("late", 63));
    while (table.peers[7]->receive(0ms)) {
    }
    table.peers[0]->send_to(table.server.port, padded("who is here", MESSAGE_SIZE));
    EXPECT_TRUE(late.receive()) << "the newcomer has the freed slot";
    EXPECT_TRUE(table.peers[7]->silent_for(QUIET)) << "and the silent one is sent nothing";
}

TEST_P(Answers, ANewcomerToAFullTableTakesTheSlotOfALoginNeverHeardFromAgain)
{
    FullTable table(GetParam(), 0, 5);  // p0 proved it receives: it hears who comes and goes
    table.peers[0]->notices.clear();
    const UdpPeer late;
    // Half a minute after its login, half a second on this clock.
    EXPECT_EQ(table.newcomer_answer(late), welcome("late", 63));
    // The summary of the 64 logins, or a join of theirs still on its way,
    // may come between: what p0 is told ends with these two.
    std::vector<std::string> told;
    EXPECT_TRUE(wait_until([&] {
        table.peers[0]->receive(10ms);
        told.clear();
        for (const std::string& notice : table.peers[0]->notices) {
            if (notice.find(" more are here") == std::string::npos) told.push_back(notice);
        }
        return !told.empty() && told.back() == "[+] late is here";
    }));
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(told.end() - 2, told.end()),
              (std::vector<std::string>{"[-] p5 has left (unheard since its login, its place went to a newcomer)",
                                        "[+] late is here"}));
    table.peers[5]->send_to(table.server.port, padded("still here?", MESSAGE_SIZE));
    EXPECT_EQ(next(*table.peers[5]), refusal("still here?")) << "its slot went to the newcomer";
    table.peers[6]->send_to(table.server.port, padded("who is here", MESSAGE_SIZE));
    EXPECT_TRUE(late.receive()) << "the newcomer is sent lines";
}

TEST_P(Answers, ServersRegisteredAtEachOtherAmplifyNoLine)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging a registration from a server's port takes a raw socket";
    std::vector<RunningServer> servers;
    servers.push_back(std::move(server));
    for (int i = 0; i < 2; ++i) servers.push_back(start_server(i == 0 ? PLAIN : STYLED, {.directory = directory.path}));
    // Each server registered at the other two, as a forger would do it.
    for (const RunningServer& from : servers) {
        for (const RunningServer& to : servers) {
            if (&from != &to) send_forged("127.0.0.1", from.port, to.port, padded("relay", USERNAME_SIZE));
        }
    }
    std::vector<std::unique_ptr<UdpPeer>> people;
    for (const RunningServer& s : servers) {
        people.push_back(std::make_unique<UdpPeer>());
        ASSERT_EQ(log_in(*people.back(), s.port, "person").rfind("[+] logged in as person", 0), 0u);
    }
    for (int round = 0; round < 2; ++round) {
        people[0]->send_to(servers[0].port, padded("line " + std::to_string(round), MESSAGE_SIZE));
        std::this_thread::sleep_for(1000ms);
        for (std::size_t p = 0; p < people.size(); ++p) {
            int heard = 0;
            while (people[p]->receive(0ms)) ++heard;
            EXPECT_LE(heard, 3) << "person " << p << ", line " << round << ": once per server on its way at most";
            // The first line finds the servers registered at each other, and
            // frees them: they are relays, not people.
            if (p == 1 && round == 0) {
                EXPECT_GE(heard, 1) << "the line reached the next server's person";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, Answers, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
