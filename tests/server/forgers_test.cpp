// What a forger can make of the relay: no more bytes toward an address that
// never proved it receives than the forger sent, per slot it registered
// there; no delivery lost to a flood of forged reports; no person who quotes
// a line taken for a relay.
#include "protocol/answers.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr Millis QUIET = 300ms;

// What a datagram of this many bytes takes on the wire: its IP and UDP headers too.
std::size_t wire(std::size_t bytes) { return 20 + 8 + bytes; }

class Forgers : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override { server = start_server(GetParam(), {.directory = directory.path}); }

    // Every byte that reaches peer until it is quiet, counted as on the wire.
    static std::size_t received_bytes(const UdpPeer& peer)
    {
        std::size_t bytes = 0;
        while (const std::optional<Datagram> d = peer.receive(50ms)) bytes += wire(d->bytes.size());
        return bytes;
    }

    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Forgers, NothingSentToAnUnprovenAddressOutweighsWhatTheForgerSent)
{
    // The victim's ports, registered as a forger would (a login that never
    // sends the welcome's token back): they read, so that what they are sent
    // can be counted.
    constexpr int SLOTS = 8;
    std::vector<std::unique_ptr<UdpPeer>> victim;
    for (int i = 0; i < SLOTS; ++i) {
        victim.push_back(std::make_unique<UdpPeer>());
        victim.back()->send_to(server.port, padded("v" + std::to_string(i), USERNAME_SIZE));
    }
    const UdpPeer mallory;
    ASSERT_EQ(log_in(mallory, server.port, "mallory"), welcome("mallory", SLOTS));
    for (const auto& v : victim) received_bytes(*v);
    const struct {
        const char* what;
        std::string datagram;
        bool reaches;  // a line reaches each victim's slot, one per datagram
    } cases[] = {
        {"an empty datagram", "", false},
        {"one byte", "x", false},
        {"a short line", "what a tool sends", false},
        {"its own login again", padded("mallory", USERNAME_SIZE), false},
        {"a login under another name", padded("eve", USERNAME_SIZE), false},
        {"a proof that is wrong", '\0' + std::string(TOKEN_LENGTH, '0'), false},
        {"a chat line", padded("hello", MESSAGE_SIZE), true},
        {"a datagram longer than a line", std::string(2000, 'y'), true},
    };
    constexpr int SENT = 20;
    for (const auto& c : cases) {
        for (int i = 0; i < SENT; ++i) mallory.send_to(server.port, c.datagram);
        std::size_t out = 0;
        for (const auto& v : victim) out += received_bytes(*v);
        while (mallory.receive(0ms)) {
        }
        const std::size_t in = SENT * wire(c.datagram.size());
        const double per_slot = static_cast<double>(out) / static_cast<double>(in) / SLOTS;
        EXPECT_LE(per_slot, 1.0) << c.what << ": bytes out per byte in, per slot";
        if (c.reaches) {
            EXPECT_EQ(out, std::size_t{SENT * SLOTS} * wire(MESSAGE_SIZE)) << c.what;
        } else {
            EXPECT_EQ(out, 0u) << c.what;
        }
    }
}

TEST_P(Forgers, AShortLineReachesThoseWhoProvedTheyReceive)
{
    const UdpPeer alice;
    const UdpPeer tool;  // a tool of another make: it sends what was typed, proves nothing
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    tool.send_to(server.port, "nc");
    ASSERT_TRUE(tool.receive());
    tool.send_to(server.port, "hi from a tool");
    const std::optional<Datagram> line = alice.receive();
    ASSERT_TRUE(line);
    EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(GetParam().edition, "nc", "hi from a tool"));
    alice.send_to(server.port, padded("hi tool", MESSAGE_SIZE));
    const std::optional<Datagram> back = tool.receive();
    ASSERT_TRUE(back) << "a line at its full size reaches it";
    EXPECT_EQ(mask_times(text_of(back->bytes)), expected_line(GetParam().edition, "alice", "hi tool"));
}

TEST_P(Forgers, AnswersOfEveryKindStayWithinOneBudget)
{
    // 150 newcomers at once: 64 welcomes, then refusals of a full table.
    std::vector<std::unique_ptr<UdpPeer>> crowd;
    for (int i = 0; i < 150; ++i) crowd.push_back(std::make_unique<UdpPeer>());
    for (std::size_t i = 0; i < crowd.size(); ++i) {
        crowd[i]->send_to(server.port, padded("n" + std::to_string(i), USERNAME_SIZE));
    }
    int answered = 0;
    for (const auto& peer : crowd) answered += peer->receive(20ms) ? 1 : 0;
    EXPECT_LE(answered, 100) << "welcomes and refusals alike, a second";
    EXPECT_GE(answered, 64);
}

TEST_P(Forgers, AFloodOfForgedReportsCostsNoDelivery)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging an ICMP report takes a raw socket";
    const UdpPeer alice;
    const UdpPeer bob;
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 1));
    std::atomic<bool> flooding{true};
    // Reports from a third host, quoting a datagram to an address nobody registered.
    std::thread flood([&] {
        while (flooding) flood_forged_unreachable("127.0.0.9", server.port, "127.0.0.99", 9, 10000);
    });
    constexpr int LINES = 30;
    for (int i = 0; i < LINES; ++i) {
        alice.send_to(server.port, padded("paced " + std::to_string(i), MESSAGE_SIZE));
        std::this_thread::sleep_for(50ms);
    }
    flooding = false;
    flood.join();
    // A server that the flood kept busy may be late with the last lines;
    // none may be missing.
    int heard = 0;
    while (heard < LINES && bob.receive(PATIENCE)) ++heard;
    EXPECT_EQ(heard, LINES);
    EXPECT_FALSE(bob.receive(200ms)) << "no line twice";
}

TEST_P(Forgers, APersonWhoQuotesALineIsNoRelay)
{
    const UdpPeer alice;
    const UdpPeer bob;
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 1));
    alice.send_to(server.port, padded("meet at noon", MESSAGE_SIZE));
    const std::optional<Datagram> line = bob.receive();
    ASSERT_TRUE(line);
    // Bob quotes it twice, as it was shown to him.
    for (int i = 0; i < 2; ++i) {
        bob.send_to(server.port, padded(text_of(line->bytes), MESSAGE_SIZE));
        const std::optional<Datagram> quote = alice.receive();
        ASSERT_TRUE(quote) << "quote " << i << " relayed";
        EXPECT_NE(text_of(quote->bytes).find("meet at noon"), std::string::npos);
    }
    alice.send_to(server.port, padded("still there?", MESSAGE_SIZE));
    EXPECT_TRUE(bob.receive()) << "bob keeps his slot";
    pump(server.process, 0ms);
    EXPECT_EQ(server.process.err.find("relay"), std::string::npos);
}

TEST_P(Forgers, ARelayThatSendsBackTheServersOwnLinesIsFreedAndSaidToBe)
{
    const UdpPeer alice;
    const UdpPeer relay;  // another server, as a forged registration makes it
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(relay, server.port, "relay"), welcome("relay", 1));
    for (int i = 0; i < 2; ++i) {
        alice.send_to(server.port, padded("line " + std::to_string(i), MESSAGE_SIZE));
        const std::optional<Datagram> line = relay.receive();
        ASSERT_TRUE(line);
        // Sent back as another server sends it: the message of a line of its own.
        relay.send_to(server.port, padded("x [12:00:00] : " + text_of(line->bytes), MESSAGE_SIZE));
        EXPECT_TRUE(alice.silent_for(QUIET)) << "echo " << i << " dropped";
    }
    EXPECT_TRUE(wait_until([&] {
        pump(server.process, 10ms);
        return server.process.err.find("sent back this server's own lines") != std::string::npos;
    }));
    alice.send_to(server.port, padded("anyone?", MESSAGE_SIZE));
    EXPECT_TRUE(relay.silent_for(QUIET)) << "the relay is freed";
    ASSERT_EQ(alice.notices.size(), 2u) << ::testing::PrintToString(alice.notices);
    EXPECT_EQ(alice.notices[1], "[-] relay has left (it sent back this server's own lines)") << "and the others told";
}

TEST_P(Forgers, ARefreshLeavesAParticipantOfAnotherMakeItsSlot)
{
    ScratchDirectory elsewhere;
    RunningServer fast =
        start_server(GetParam(), {.directory = elsewhere.path, .environment = {"LD_PRELOAD=" FAST_CLOCK}});
    const UdpPeer tool;  // never proves, never refreshes
    ASSERT_EQ(log_in_unproven(tool, fast.port, "tool"), welcome("tool", 0));
    tool.send_to(fast.port, padded("tool", USERNAME_SIZE));  // forged, as if its client kept itself alive
    while (tool.receive(100ms)) {
    }
    std::this_thread::sleep_for(3000ms);  // three minutes on this clock
    const UdpPeer alice;
    ASSERT_EQ(log_in(alice, fast.port, "alice"), welcome("alice", 1));
    alice.send_to(fast.port, padded("hello tool", MESSAGE_SIZE));
    EXPECT_TRUE(tool.receive()) << "still in the table";
}

TEST_P(Forgers, LinesLeaveFromTheAddressAParticipantWritesToNow)
{
    RunningServer any = start_server(GetParam(), {.directory = directory.path}, "0.0.0.0");
    const UdpPeer alice;
    const UdpPeer bob;
    ASSERT_EQ(log_in(alice, any.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, any.port, "bob"), welcome("bob", 1));
    while (bob.receive(100ms)) {  // the relay's word after the proof too
    }
    // Bob writes to another of the host's addresses from now on.
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(any.port);
    other.sin_addr.s_addr = htonl(0x7F000002);
    const std::string refresh = sealed(padded("bob", USERNAME_SIZE), SealKind::login, bob.token, bob.run);
    sendto(bob.fd, refresh.data(), refresh.size(), 0, reinterpret_cast<const sockaddr*>(&other), sizeof other);
    std::this_thread::sleep_for(100ms);
    alice.send_to(any.port, padded("to bob", MESSAGE_SIZE));
    sockaddr_in from{};
    socklen_t length = sizeof from;
    char buffer[MESSAGE_SIZE];
    timeval wait{2, 0};
    setsockopt(bob.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ASSERT_GT(recvfrom(bob.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length), 0);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), 0x7F000002u) << "answered from where it writes to";
}

INSTANTIATE_TEST_SUITE_P(Editions, Forgers, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
