// The server under the service manager, whose output is a stream of the
// journal named by JOURNAL_STREAM: each line carries its priority, no colour
// and no echo reach it, SIGHUP reloads, and the manager is told when the
// server serves. Anywhere else SIGHUP ends it.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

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

TEST_P(Service, AParticipantBeyondItsShareIsAWarning)
{
    const std::uint16_t port = free_udp_port();
    Process server = start(AS_SERVICE, port);
    ASSERT_TRUE(says(server, "<6>")) << "started: " << server.out;
    const UdpPeer alice;
    const UdpPeer bob;
    ASSERT_EQ(log_in(alice, port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, port, "bob"), welcome("bob", 1));
    // More than a share's burst of 2,500 at once.
    for (int i = 0; i < 3000; ++i) alice.send_to(port, padded("flood", MESSAGE_SIZE));
    EXPECT_TRUE(says(server, "<4>[-] 127.0.0.1:" + std::to_string(alice.port) + " sent ")) << server.out;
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

// The service manager's end of NOTIFY_SOCKET, bound at name as the variable
// gives it: a path, or '@' and a name in the abstract namespace.
struct NotifySocket {
    explicit NotifySocket(const std::string& name) : name(name)
    {
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::memcpy(at.sun_path, name.data(), name.size());
        if (name[0] == '@') at.sun_path[0] = '\0';
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&at), size) == 0;
    }
    ~NotifySocket()
    {
        close(fd);
        if (name[0] == '/') unlink(name.c_str());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next datagram within the wait, or nothing.
    std::optional<std::string> receive(Millis wait) const
    {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
        char datagram[512];
        const ssize_t length = recv(fd, datagram, sizeof datagram, 0);
        return length < 0 ? std::nullopt : std::optional<std::string>(std::string(datagram, length));
    }

    std::string name;
    int fd = -1;
    bool bound = false;
};

TEST_P(Service, TheManagerIsToldOnceTheSocketIsBoundAndNothingWhenTheBindFails)
{
    const std::string abstract = "@quorvale-test-notify-" + std::to_string(getpid());
    for (const std::string& name : {directory.file("notify"), abstract}) {
        const NotifySocket manager(name);
        ASSERT_TRUE(manager.bound) << name << ": " << std::strerror(errno);
        const std::uint16_t port = free_udp_port();
        const ProcessOptions told{.directory = directory.path, .environment = {"NOTIFY_SOCKET=" + name}};
        const std::vector<std::string> words{"/bin/sh", "-c",        AS_SERVICE,          GetParam().server,
                                             "--",      "127.0.0.1", std::to_string(port)};
        Process server = spawn(words, told);
        EXPECT_EQ(manager.receive(PATIENCE), "READY=1\nSTATUS=serving on 127.0.0.1 port " + std::to_string(port))
            << name;
        const UdpPeer alice;
        EXPECT_EQ(log_in(alice, port, "alice"), welcome("alice", 0)) << "told, the server serves";

        // A second server on the port cannot bind it, and tells nothing.
        Process second = spawn(words, told);
        EXPECT_EQ(wait_exit(second), 1) << second.out;
        EXPECT_EQ(manager.receive(0ms), std::nullopt) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, Service, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
