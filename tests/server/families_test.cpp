// A server of IPv6: on :: it serves participants of both families from one
// socket, and what it does for IPv4 it does for IPv6.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace {

// Runs a real server for each of two editions and talks to it through loopback sockets of both
// families, judging it by the datagrams that come back and by what it writes to its standard
// error. The fixture starts a fresh server on :: for each test. Participants take slots in the
// order they log in, and later expectations name those slot numbers, so the logins must keep their
// order. Tests that forge packets need root and are skipped without it.
constexpr Millis QUIET = 300ms;

class Families : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override
    {
        // The skip returns before a server is started, and gtest then leaves the test body out
        // too.
        if (!ipv6_loopback()) GTEST_SKIP() << "this host has no IPv6 loopback address (::1)";
        server = start_server(GetParam(), {.directory = directory.path}, "::");
    }

    Edition edition() const { return GetParam().edition; }

    // The text of the next line that reaches peer, with its time masked; "<none>" when none does.
    static std::string line_for(const UdpPeer& peer)
    {
        const std::optional<Datagram> d = peer.receive();
        return d ? mask_times(text_of(d->bytes)) : "<none>";
    }

    // Declared before server, so it is constructed first and destroyed last: the directory
    // outlives the server that was given its path.
    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Families, ParticipantsOfBothFamiliesHearEachOtherAndTheRosterShowsEach)
{
    const UdpPeer alice;         // IPv4, known to the server as ::ffff:127.0.0.1
    const UdpPeer bob("::1");    // IPv6
    const UdpPeer carol("::1");  // and another port of the same host
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 1));
    ASSERT_EQ(log_in(carol, server.port, "carol"), welcome("carol", 2));
    alice.send_to(server.port, padded("from IPv4", MESSAGE_SIZE));
    EXPECT_EQ(line_for(bob), expected_line(edition(), "alice", "from IPv4"));
    EXPECT_EQ(line_for(carol), expected_line(edition(), "alice", "from IPv4"));
    bob.send_to(server.port, padded("from IPv6", MESSAGE_SIZE));
    EXPECT_EQ(line_for(alice), expected_line(edition(), "bob", "from IPv6"));
    EXPECT_EQ(line_for(carol), expected_line(edition(), "bob", "from IPv6"));
    // Bob has already taken alice's line above, so anything still waiting here would be his own
    // line come back.
    EXPECT_TRUE(bob.silent_for(QUIET)) << "nobody hears themselves";

    send_signal(server.process, SIGUSR1);
    // The signal is handled in another process at its own pace, so its output is pumped until the
    // roster shows up in err.
    ASSERT_TRUE(wait_until([&] {
        pump(server.process, 20ms);
        return server.process.err.find("slots taken") != std::string::npos;
    }));
    for (const std::string& slot : {"slot 0: alice at 127.0.0.1:" + std::to_string(alice.port),
                                    "slot 1: bob at [::1]:" + std::to_string(bob.port)}) {
        EXPECT_NE(server.process.err.find("[ i ] " + slot + ", 1 lines relayed"), std::string::npos)
            << server.process.err;
    }
}

TEST_P(Families, EachFamilyIsAnsweredFromTheAddressItWroteTo)
{
    const UdpPeer alice;
    const UdpPeer bob("::1");
    // Alice writes to another of the host's IPv4 addresses.
    alice.send_to("127.0.0.2", server.port, padded("alice", USERNAME_SIZE));
    // Received by hand because the test needs the datagram's source address as well as its text.
    // This login takes slot 0, which is why bob is welcomed to slot 1 below.
    const std::optional<Datagram> welcomed = alice.receive();
    ASSERT_TRUE(welcomed);
    EXPECT_EQ(welcomed->from_address, "127.0.0.2");
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 1));
    bob.send_to(server.port, padded("to alice", MESSAGE_SIZE));
    const std::optional<Datagram> line = alice.receive();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->from_address, "127.0.0.2") << "lines leave from where she writes to";
    alice.send_to("127.0.0.2", server.port, padded("to bob", MESSAGE_SIZE));
    const std::optional<Datagram> back = bob.receive();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->from_address, "::1");
}

TEST_P(Families, AnIPv6PortThatClosesFreesItsSlot)
{
    const UdpPeer alice("::1");
    const UdpPeer bob("::1");
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 1));
    bob.refuse_all();  // as a client that has ended: its host answers with an ICMPv6 port unreachable
    alice.send_to(server.port, padded("anyone?", MESSAGE_SIZE));
    std::this_thread::sleep_for(CHECKED);  // nor does it answer the server's challenges
    const UdpPeer carol("::1");
    EXPECT_EQ(log_in(carol, server.port, "carol"), welcome("carol", 1)) << "bob's slot was freed";
}

TEST_P(Families, OnlyAReportFromAnIPv4ParticipantsOwnHostFreesItsSlot)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging an ICMP report takes a raw socket";
    const UdpPeer alice("::1");
    UdpPeer bob;
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 1));
    send_forged_unreachable("127.0.0.9", server.port, bob.port);
    std::this_thread::sleep_for(100ms);
    alice.send_to(server.port, padded("still there?", MESSAGE_SIZE));
    EXPECT_EQ(line_for(bob), expected_line(edition(), "alice", "still there?"));
    // From bob's own host it is checked: a client that does not answer is freed.
    bob.answers_challenges = false;
    send_forged_unreachable("127.0.0.1", server.port, bob.port);
    std::this_thread::sleep_for(CHECKED);
    while (bob.receive_any(0ms)) {  // the challenges it left unanswered
    }
    alice.send_to(server.port, padded("and now?", MESSAGE_SIZE));
    EXPECT_TRUE(bob.silent_for(QUIET));
}

TEST_P(Families, DatagramsForgedFromItsOwnSocketAreDroppedInEitherFamily)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging a source port takes a raw socket";
    const UdpPeer alice("::1");
    const UdpPeer bob;
    log_in(alice, server.port, "alice");
    log_in(bob, server.port, "bob");
    // Each source address is paired with the server's own port. The first datagram has a login's
    // size and the second a line's, so a server that accepted both would relay "again" to bob
    // ahead of the real line.
    for (const char* from : {"::1", "127.0.0.1", "127.0.0.9"}) {
        send_forged(from, server.port, server.port, padded("the server itself", USERNAME_SIZE));
        send_forged(from, server.port, server.port, padded("again", MESSAGE_SIZE));
    }
    alice.send_to(server.port, padded("one real line", MESSAGE_SIZE));
    EXPECT_EQ(line_for(bob), expected_line(edition(), "alice", "one real line"));
    EXPECT_TRUE(bob.silent_for(QUIET)) << "and nothing more";
    // No wait is needed: the quiet period just spent on bob gave any stray datagram time to reach
    // alice.
    EXPECT_TRUE(alice.silent_for(0ms));
}

TEST_P(Families, NobodyAtPortZeroOfIPv6TakesASlot)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging a source takes a raw socket";
    // If these logins took slots, alice would not be given slot 0.
    for (int i = 0; i < 64; ++i) send_forged("::1", 0, server.port, padded("p" + std::to_string(i), USERNAME_SIZE));
    const UdpPeer alice("::1");
    EXPECT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0)) << "the table is as empty as at start";
}

TEST_P(Families, AnIPv6ParticipantBeyondItsShareIsToldOfByItsAddress)
{
    const UdpPeer alice("::1");
    const UdpPeer bob("::1");
    ASSERT_EQ(log_in(alice, server.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 1));
    // Sent without a pause, so that alice goes far past her share before the server's report is
    // looked for.
    for (int i = 0; i < 3000; ++i) alice.send_to(server.port, padded("flood", MESSAGE_SIZE));
    const std::string told = "[-] [::1]:" + std::to_string(alice.port) + " sent ";
    EXPECT_TRUE(wait_until([&] {
        pump(server.process, 20ms);
        return server.process.err.find(told) != std::string::npos;
    })) << server.process.err;
    EXPECT_NE(server.process.err.find(" datagrams beyond its share; they were not relayed\n"), std::string::npos);
}

TEST_P(Families, BoundToAnIPv6AddressItServesThatAddressAlone)
{
    // A second server beside the fixture's, which goes on listening on ::, so everything here must
    // go to one.port.
    RunningServer one = start_server(GetParam(), {.directory = directory.path}, "::1");
    const UdpPeer alice("::1");
    const UdpPeer bob;
    ASSERT_EQ(log_in(alice, one.port, "alice"), welcome("alice", 0));
    bob.send_to(one.port, padded("bob", USERNAME_SIZE));
    EXPECT_TRUE(bob.silent_for(QUIET)) << "nothing listens at 127.0.0.1";
}

// Every test above runs once per edition, with parameter_label naming the runs.
INSTANTIATE_TEST_SUITE_P(Editions, Families, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
