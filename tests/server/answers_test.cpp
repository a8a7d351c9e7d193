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

// A full table on a server whose clock runs a minute a second.
struct FastServer {
    ScratchDirectory directory;
    RunningServer server;
    explicit FastServer(const EditionUnderTest& edition)
        : server(start_server(edition, {.directory = directory.path, .environment = {"LD_PRELOAD=" FAST_CLOCK}}))
    {
    }
};

TEST_P(Answers, AParticipantThatProvedItReceivesAndWentSilentIsFreed)
{
    FastServer fast(GetParam());
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (int i = 0; i < 64; ++i) {
        peers.push_back(std::make_unique<UdpPeer>());
        ASSERT_EQ(log_in(*peers.back(), fast.server.port, "p" + std::to_string(i)),
                  welcome("p" + std::to_string(i), i));
    }
    const UdpPeer late;
    EXPECT_EQ(log_in(late, fast.server.port, "late"), FULL) << "every slot proved: none goes to a newcomer";
    // Three minutes on this clock: all but p7 keep themselves alive.
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 64; ++i) {
            if (i != 7) peers[i]->send_to(fast.server.port, padded("p" + std::to_string(i), USERNAME_SIZE));
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(log_in(late, fast.server.port, "late"), welcome("late", 63));
    while (peers[7]->receive(0ms)) {
    }
    peers[0]->send_to(fast.server.port, padded("who is here", MESSAGE_SIZE));
    EXPECT_TRUE(late.receive()) << "the newcomer has the freed slot";
    EXPECT_TRUE(peers[7]->silent_for(QUIET)) << "and the silent one is sent nothing";
}

TEST_P(Answers, ANewcomerToAFullTableTakesTheOldestSlotThatNeverProved)
{
    FastServer fast(GetParam());
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (int i = 0; i < 64; ++i) {
        // p0 proves it receives: it hears who comes and goes; the others are
        // of another make, or forged logins, and speak now and then.
        peers.push_back(std::make_unique<UdpPeer>());
        const std::string name = "p" + std::to_string(i);
        if (i == 0) {
            ASSERT_EQ(log_in(*peers.back(), fast.server.port, name), welcome(name, i));
        } else {
            ASSERT_EQ(log_in_unproven(*peers.back(), fast.server.port, name), welcome(name, i));
            peers.back()->send_to(fast.server.port, "here");
        }
    }
    std::this_thread::sleep_for(100ms);  // six seconds on this clock
    for (const auto& peer : peers) {
        while (peer->receive(0ms)) {
        }
    }
    peers[0]->notices.clear();
    const UdpPeer late;
    EXPECT_EQ(log_in(late, fast.server.port, "late"), welcome("late", 63)) << "at once";
    EXPECT_TRUE(peers[0]->silent_for(QUIET));
    EXPECT_EQ(peers[0]->notices, std::vector<std::string>{"[+] late is here"}) << "p1 was never told of";
    peers[1]->send_to(fast.server.port, padded("still here?", MESSAGE_SIZE));
    EXPECT_EQ(next(*peers[1]), refusal("still here?")) << "its slot, the oldest, went to the newcomer";
    peers[2]->send_to(fast.server.port, padded("who is here", MESSAGE_SIZE));
    const std::optional<Datagram> line = late.receive();
    ASSERT_TRUE(line) << "the newcomer is sent lines";
    EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(GetParam().edition, "p2", "who is here"));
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
