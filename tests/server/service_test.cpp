// The server under the service manager, whose output is a stream of the
// journal named by JOURNAL_STREAM: each line carries its priority, no colour
// and no echo reach it, and SIGHUP reloads. Anywhere else SIGHUP ends it.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Standard output and standard error on one pipe named as the journal's
// stream, as a unit with StandardOutput=journal has them.
const char AS_SERVICE[] = "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1); exec \"$0\" \"$@\" 2>&1";
// The same, but under a name that some other stream holds, as a shell
// started by a service inherits it.
const char INHERITED[] = "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/0); exec \"$0\" \"$@\" 2>&1";

class Service : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    // The server's words as the service's start passes them: the options
    // ended by "--", then the address and the port.
    Process start(const char* script, std::uint16_t port, const char* address = "127.0.0.1")
    {
        return spawn({"/bin/sh", "-c", script, GetParam().server, "--", address, std::to_string(port)},
                     {.directory = directory.path});
    }

    bool says(Process& server, const std::string& line)
    {
        return wait_until([&] {
            pump(server, 20ms);
            return server.out.find(line) != std::string::npos;
        });
    }

    ScratchDirectory directory;
};

TEST_P(Service, EachLineCarriesItsPriorityAndSighupReloads)
{
    const std::uint16_t port = free_udp_port();
    Process server = start(AS_SERVICE, port);
    const std::string started = GetParam().edition == Edition::styled
                                    ? "<6>SERVER STARTED ON IP 127.0.0.1 PORT " + std::to_string(port) + "\n"
                                    : "<6>00;00;";
    ASSERT_TRUE(says(server, started)) << server.out;

    const UdpPeer alice;
    const UdpPeer bob;
    ASSERT_EQ(log_in(alice, port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, port, "bob"), welcome("bob", 1));
    alice.send_to(port, padded("hello", MESSAGE_SIZE));
    ASSERT_TRUE(bob.receive());

    send_signal(server, SIGHUP);
    EXPECT_TRUE(says(server, "<6>[ i ] reloaded: the time zone is read again")) << server.out;
    alice.send_to(port, padded("still here", MESSAGE_SIZE));
    const std::optional<Datagram> line = bob.receive();
    ASSERT_TRUE(line) << "the server goes on after SIGHUP";
    EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(GetParam().edition, "alice", "still here"));

    send_signal(server, SIGUSR1);
    EXPECT_TRUE(says(server, "<6>[ i ] 2 of 64 slots taken")) << server.out;
    // A second server on the port cannot bind it: an error, said as one.
    Process second = start(AS_SERVICE, port);
    EXPECT_EQ(wait_exit(second), 1);
    EXPECT_EQ(second.out, "<3>[-] bind error: Address already in use\n");

    pump(server, 50ms);
    EXPECT_EQ(server.out.find("hello"), std::string::npos) << "no echo reaches the journal: " << server.out;
    EXPECT_EQ(server.out.find('\033'), std::string::npos) << "no colour reaches the journal: " << server.out;
    for (std::size_t at = 0; at < server.out.size(); at = server.out.find('\n', at) + 1) {
        EXPECT_EQ(server.out.compare(at, 1, "<"), 0) << "a line without its priority: " << server.out.substr(at);
        if (server.out.find('\n', at) == std::string::npos) break;
    }
}

TEST_P(Service, TheStartLineNamesTheHostNameGivenAfterTheEndOfTheOptions)
{
    Process server = start(AS_SERVICE, free_udp_port(), "localhost");
    EXPECT_TRUE(says(server, "<6>[ i ] localhost has ")) << server.out;
}

TEST_P(Service, ElsewhereSighupEndsTheServerAndNoLineCarriesAPriority)
{
    for (const char* script : {INHERITED, "exec \"$0\" \"$@\" 2>&1"}) {
        const std::uint16_t port = free_udp_port();
        Process server = start(script, port);
        ASSERT_TRUE(says(server, GetParam().edition == Edition::styled ? "PORT " : "00;")) << server.out;
        const UdpPeer alice;
        ASSERT_EQ(log_in(alice, port, "alice"), welcome("alice", 0)) << script;
        send_signal(server, SIGHUP);
        EXPECT_EQ(wait_exit(server), 128 + SIGHUP) << script;
        EXPECT_EQ(server.out.find("<6>"), std::string::npos) << server.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, Service, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
