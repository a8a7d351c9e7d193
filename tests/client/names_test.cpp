// The server reached by name and over IPv6: the real clients of both
// editions talk to it at ::1, at localhost and at a name from a hosts file
// of the test's own.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace {

struct Resolved {
    std::string first;  // the first address, as inet_ntop writes it
    std::size_t count = 0;
};

// What this host's resolver makes of a name, as the programs ask it: a hosts
// file may list localhost at ::1 too, and then the resolver gives ::1 first.
Resolved resolve(const char* name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    Resolved resolved;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return resolved;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (resolved.count++ > 0) continue;
        char text[INET6_ADDRSTRLEN] = "";
        const void* host = a->ai_family == AF_INET6
                               ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        inet_ntop(a->ai_family, host, text, sizeof text);
        resolved.first = text;
    }
    freeaddrinfo(found);
    return resolved;
}

// A host as the programs show it: an IPv6 one in brackets.
std::string shown(const std::string& address)
{
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// What the server says of the name it was given to bind.
std::string bound_name(const std::string& name, const Resolved& resolved, std::uint16_t port)
{
    const bool one = resolved.count == 1;
    return "[ i ] " + name + " has " + std::to_string(resolved.count) +
           (one ? " address here: bound to " : " addresses here: bound to ") + shown(resolved.first) + ":" +
           std::to_string(port) + (one ? "" : ", the first") + "\n";
}

class Names : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    // A client run as argv, logged in: the server has welcomed it.
    static Process join(const std::vector<std::string>& argv, const std::string& name)
    {
        Process client = spawn(argv);
        type(client, name + "\n");
        EXPECT_TRUE(wait_for_output(client, "[+] logged in as " + name + " (others here: ")) << client.err;
        return client;
    }

    static void chat(Process& from, Process& to, const std::string& text)
    {
        type(from, text + "\n");
        EXPECT_TRUE(wait_for_output(to, text)) << to.out;
    }

    ScratchDirectory directory;
};

TEST_P(Names, ClientsAtIPv6AndIPv4AddressesChatThroughAServerOnTheAnyAddressOfIPv6)
{
    if (!ipv6_loopback()) GTEST_SKIP() << "this host has no IPv6 loopback address (::1)";
    RunningServer server = start_server(GetParam(), {.directory = directory.path}, "::");
    const std::string port = std::to_string(server.port);
    Process alice = join({PLAIN_CLIENT, "::1", port}, "alice");
    Process bob = join({STYLED_CLIENT, "127.0.0.1", port}, "bob");
    Process carol = join({STYLED_CLIENT, "::1", port}, "carol");
    chat(alice, bob, "over IPv6 to IPv4");
    chat(bob, carol, "over IPv4 to IPv6");
    EXPECT_TRUE(wait_for_output(alice, "over IPv4 to IPv6"));
}

TEST_P(Names, AServerAndAClientAtLocalhostChat)
{
    const Resolved localhost = resolve("localhost");
    ASSERT_GE(localhost.count, 1u) << "every hosts file has localhost";
    RunningServer server = start_server(GetParam(), {.directory = directory.path}, "localhost", shown(localhost.first));
    EXPECT_TRUE(wait_until([&] {
        pump(server.process, 20ms);
        return server.process.err == bound_name("localhost", localhost, server.port);
    })) << server.process.err;
    const std::string port = std::to_string(server.port);
    Process alice = join({PLAIN_CLIENT, "localhost", port}, "alice");
    Process bob = join({STYLED_CLIENT, localhost.first, port}, "bob");
    chat(alice, bob, "by name");
    chat(bob, alice, "by address");
}

TEST_P(Names, ANameWithAddressesOfBothFamiliesIsServedAndReachedAtTheFirst)
{
    if (geteuid() != 0) GTEST_SKIP() << "a hosts file of the test's own takes a mount namespace";
    if (!ipv6_loopback()) GTEST_SKIP() << "this host has no IPv6 loopback address (::1)";
    const std::string hosts = directory.file("hosts");
    std::ofstream(hosts) << "127.0.0.1 localhost\n::1 chatbox.test\n127.0.0.2 chatbox.test\n";
    // Each program sees the test's hosts file in place of the system's, in a
    // mount namespace of its own, and nothing outside it changes.
    const auto with_hosts = [&](std::vector<std::string> argv) {
        std::vector<std::string> wrapped{
            "unshare", "--mount", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"", hosts};
        wrapped.insert(wrapped.end(), argv.begin(), argv.end());
        return wrapped;
    };
    Process probe = spawn(with_hosts({"getent", "hosts", "chatbox.test"}));
    if (wait_exit(probe) != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;

    const std::uint16_t port = free_udp_port();
    Process server =
        spawn(with_hosts({GetParam().server, "chatbox.test", std::to_string(port)}), {.directory = directory.path});
    ASSERT_TRUE(wait_until([&] {
        pump(server, 20ms);
        return server.err.find("\n") != std::string::npos;
    })) << server.err;
    // The resolver gives ::1 first; on a host without an IPv6 address beyond
    // loopback it gives 127.0.0.2 alone.
    const Resolved both{"::1", 2};
    const Resolved ipv4_only{"127.0.0.2", 1};
    const Resolved& resolved = server.err == bound_name("chatbox.test", ipv4_only, port) ? ipv4_only : both;
    EXPECT_EQ(server.err, bound_name("chatbox.test", resolved, port));
    Process alice = join(with_hosts({PLAIN_CLIENT, "chatbox.test", std::to_string(port)}), "alice");
    Process bob = join({STYLED_CLIENT, resolved.first, std::to_string(port)}, "bob");
    chat(alice, bob, "the first address of the name");
    chat(bob, alice, "and back");
}

TEST_P(Names, ANameTheResolverCannotAnswerYetIsAFailureOfTheMomentNotAWrongCommandLine)
{
    if (geteuid() != 0) GTEST_SKIP() << "a resolver of the test's own takes a mount namespace";
    // A name server on loopback that is not there, as at boot before the
    // network is up: the resolver answers "try again".
    const std::string hosts = directory.file("hosts");
    const std::string resolv = directory.file("resolv.conf");
    std::ofstream(hosts) << "127.0.0.1 localhost\n";
    std::ofstream(resolv) << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    const auto with_resolver = [&](const char* program) {
        return std::vector<std::string>{
            "unshare",
            "--mount",
            "sh",
            "-c",
            "mount --bind \"$0\" /etc/hosts && mount --bind \"$1\" /etc/resolv.conf && exec \"$2\" chatbox.test 5000",
            hosts,
            resolv,
            program};
    };
    Process probe = spawn(with_resolver("true"));
    if (wait_exit(probe) != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
    for (const char* program : {GetParam().server, GetParam().client}) {
        Process refused = spawn(with_resolver(program));
        type(refused, "alice\n");
        EXPECT_EQ(wait_exit(refused), 1) << program;
        EXPECT_EQ(refused.err,
                  std::string(program) + ": cannot resolve 'chatbox.test': Temporary failure in name resolution\n");
    }
}

TEST_P(Names, AClientSaysWhichIPv6ServerItCannotReach)
{
    if (!ipv6_loopback()) GTEST_SKIP() << "this host has no IPv6 loopback address (::1)";
    const UdpPeer nobody("::1");
    nobody.refuse_all();
    Process client = spawn({GetParam().client, "::1", std::to_string(nobody.port)});
    type(client, "alice\nhello\n");
    EXPECT_TRUE(wait_until([&] {
        pump(client, 20ms);
        return client.err == "[-] no server at [::1]:" + std::to_string(nobody.port) + ": lines are not delivered\n";
    })) << client.err;
}

INSTANTIATE_TEST_SUITE_P(Editions, Names, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
