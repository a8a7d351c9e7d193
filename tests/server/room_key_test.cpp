// A room with a key: keyed participants chat through a keyed server; what
// travels between them shows neither a line nor a name; a record replayed
// is not relayed twice, nor a key holder's record sent from another's
// address as that participant's; a source without the key draws at most one cookie
// and one refusal, and registers nothing; a wrong key or a missing one,
// either way, is told once and ends the client with status 1.
#include "protocol/answers.hpp"
#include "protocol/room_wire.hpp"
#include "startup/room_tls.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <gnutls/dtls.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr Millis QUIET = 300ms;

// Every datagram between one client and the server, both ways, kept: the
// client talks to the front, the back to the server.
struct Recorder {
    UdpPeer front;
    UdpPeer back;
    std::uint16_t server_port;
    std::atomic<bool> stop{false};
    std::atomic<bool> holding{false};  // the client's datagrams are kept, not sent on
    std::mutex lock;
    std::vector<std::string> upstream;    // client to server
    std::vector<std::string> downstream;  // server to client
    std::uint16_t client_port = 0;
    std::thread worker;

    explicit Recorder(std::uint16_t server) : server_port(server), worker([this] { run(); }) {}
    ~Recorder()
    {
        stop = true;
        worker.join();
    }

    void run()
    {
        char buffer[2048];
        while (!stop) {
            pollfd wait[2] = {{front.fd, POLLIN, 0}, {back.fd, POLLIN, 0}};
            if (poll(wait, 2, 20) <= 0) continue;
            if (wait[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t n =
                    recvfrom(front.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
                if (n < 0) continue;
                std::lock_guard<std::mutex> held(lock);
                client_port = ntohs(from.sin_port);
                upstream.emplace_back(buffer, static_cast<std::size_t>(n));
                if (!holding) back.send_raw(server_port, upstream.back());
            }
            if (wait[1].revents & POLLIN) {
                const ssize_t n = recv(back.fd, buffer, sizeof buffer, 0);
                if (n < 0) continue;
                std::lock_guard<std::mutex> held(lock);
                downstream.emplace_back(buffer, static_cast<std::size_t>(n));
                if (client_port != 0) front.send_raw(client_port, downstream.back());
            }
        }
    }

    // Every datagram the client has sent so far.
    std::vector<std::string> sent_by_client()
    {
        std::lock_guard<std::mutex> held(lock);
        return upstream;
    }

    // Sends the datagrams to the server from where this client's come.
    void send_upstream(const std::vector<std::string>& datagrams)
    {
        for (const std::string& datagram : datagrams) back.send_raw(server_port, datagram);
    }

    // Whether any datagram either way holds text.
    bool shows(const std::string& text)
    {
        std::lock_guard<std::mutex> held(lock);
        for (const auto* way : {&upstream, &downstream}) {
            for (const std::string& datagram : *way) {
                if (datagram.find(text) != std::string::npos) return true;
            }
        }
        return false;
    }

    std::size_t seen()
    {
        std::lock_guard<std::mutex> held(lock);
        return upstream.size() + downstream.size();
    }
};

// A ClientHello of the room's sessions, as a keyed client's first datagram.
std::string client_hello_bytes()
{
    static std::string captured;
    EXPECT_EQ(room_tls_start(), nullptr);
    gnutls_psk_client_credentials_t credentials;
    gnutls_psk_allocate_client_credentials(&credentials);
    unsigned char key[32] = {};
    gnutls_datum_t datum{key, sizeof key};
    gnutls_psk_set_client_credentials(credentials, ROOM_IDENTITY, &datum, GNUTLS_PSK_KEY_RAW);
    RoomFeed feed{};
    EXPECT_TRUE(room_session_init(&feed, GNUTLS_CLIENT, GNUTLS_CRD_PSK, credentials,
                                  [](gnutls_transport_ptr_t, const void* data, std::size_t size) -> ssize_t {
                                      captured.assign(static_cast<const char*>(data), size);
                                      return static_cast<ssize_t>(size);
                                  }));
    gnutls_handshake(feed.tls);
    gnutls_deinit(feed.tls);
    gnutls_psk_free_client_credentials(credentials);
    return captured;
}

class RoomKey : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override
    {
        for (const char* name : {"room.key", "other.key"}) {
            Process made = spawn({GetParam().server, "--new-key", directory.file(name)});
            ASSERT_EQ(wait_exit(made), 0) << made.err;
        }
    }

    RunningServer keyed_server()
    {
        return start_server(GetParam(), {.directory = directory.path}, "127.0.0.1", "",
                            {"--key", directory.file("room.key")});
    }

    // A client of edition, under name, with the key file (none when empty), to port.
    Process client(const EditionUnderTest& edition, const std::string& name, const std::string& key, std::uint16_t port)
    {
        std::vector<std::string> argv{edition.client, "-n", name};
        if (!key.empty()) argv.insert(argv.end(), {"--key", directory.file(key)});
        argv.insert(argv.end(), {"127.0.0.1", std::to_string(port)});
        return spawn(argv);
    }

    ScratchDirectory directory;
};

TEST_P(RoomKey, KeyedParticipantsOfBothEditionsChatAndTheWireShowsNoLineOrName)
{
    RunningServer server = keyed_server();
    Recorder wire(server.port);
    Process alice = client(PLAIN, "alice", "room.key", wire.front.port);
    ASSERT_TRUE(wait_for_output(alice, "[+] logged in as alice (others here: 0)")) << alice.out;
    Process bob = client(STYLED, "bob", "room.key", server.port);
    ASSERT_TRUE(wait_for_output(bob, "[+] logged in as bob (others here: 1)")) << bob.out;
    ASSERT_TRUE(wait_for_output(alice, "[+] bob is here"));
    type(alice, "the secret word is marmalade\n");
    ASSERT_TRUE(wait_for_output(bob, "the secret word is marmalade"));
    type(bob, "heard you\n");
    ASSERT_TRUE(wait_for_output(alice, "heard you"));

    // The roster marks both participants keyed.
    send_signal(server.process, SIGUSR1);
    ASSERT_TRUE(wait_until([&] {
        pump(server.process, 20ms);
        return server.process.err.find("slots taken") != std::string::npos;
    }));
    EXPECT_NE(server.process.err.find("alice at 127.0.0.1:" + std::to_string(wire.back.port) + " (keyed), "),
              std::string::npos)
        << server.process.err;
    const std::string& roster = server.process.err;
    std::size_t keyed = 0;
    for (std::size_t at = roster.find(" (keyed), "); at != std::string::npos; at = roster.find(" (keyed), ", at + 1)) {
        ++keyed;
    }
    EXPECT_EQ(keyed, 2u) << roster;

    EXPECT_GT(wire.seen(), 6u);
    for (const char* text : {"marmalade", "alice", "bob", "heard you", "logged in"}) {
        EXPECT_FALSE(wire.shows(text)) << text << " travels in the clear";
    }
    // Every datagram of alice's again: the server takes none of them twice.
    wire.send_upstream(wire.sent_by_client());
    pump(bob, QUIET);
    const std::size_t first = bob.out.find("marmalade");
    EXPECT_EQ(bob.out.find("marmalade", first + 1), std::string::npos) << bob.out;
    EXPECT_EQ(bob.out.find("alice has left"), std::string::npos) << bob.out;
    close_input(alice);
    EXPECT_EQ(wait_exit(alice), 0);
    EXPECT_TRUE(wait_for_output(bob, "[-] alice has left (quit)"));
}

TEST_P(RoomKey, AKeyHoldersRecordSentFromAnotherParticipantsAddressIsNotRelayedAsTheirs)
{
    RunningServer server = keyed_server();
    Recorder alice_wire(server.port);
    Recorder mallory_wire(server.port);
    Process alice = client(PLAIN, "alice", "room.key", alice_wire.front.port);
    ASSERT_TRUE(wait_for_output(alice, "[+] logged in as alice (others here: 0)")) << alice.err;
    Process mallory = client(STYLED, "mallory", "room.key", mallory_wire.front.port);
    ASSERT_TRUE(wait_for_output(mallory, "[+] logged in as mallory (others here: 1)")) << mallory.err;
    Process bob = client(PLAIN, "bob", "room.key", server.port);
    ASSERT_TRUE(wait_for_output(bob, "[+] logged in as bob (others here: 2)")) << bob.err;
    // A line of mallory's session that the server has not seen, sent from
    // alice's address alone.
    mallory_wire.holding = true;
    const std::size_t before = mallory_wire.sent_by_client().size();
    type(mallory, "alice says pay mallory\n");
    ASSERT_TRUE(wait_until([&] { return mallory_wire.sent_by_client().size() > before; }));
    const std::vector<std::string> sent = mallory_wire.sent_by_client();
    alice_wire.send_upstream({sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()});
    type(alice, "only my own words\n");
    ASSERT_TRUE(wait_for_output(bob, "only my own words"));
    pump(bob, QUIET);
    EXPECT_EQ(bob.out.find("pay mallory"), std::string::npos) << bob.out;
}

TEST_P(RoomKey, ASourceWithoutTheKeyDrawsOneCookieOrOneRefusalAndRegistersNothing)
{
    RunningServer server = keyed_server();
    const std::string hello = client_hello_bytes();
    ASSERT_TRUE(client_hello(hello));
    UdpPeer forger;
    for (int i = 0; i < 3; ++i) forger.send_raw(server.port, hello);
    const std::optional<Datagram> cookie = forger.receive();
    ASSERT_TRUE(cookie);
    // A HelloVerifyRequest, no larger than what drew it.
    EXPECT_EQ(cookie->bytes[0], HANDSHAKE_RECORD);
    EXPECT_EQ(cookie->bytes[RECORD_HEADER_SIZE], 3);
    EXPECT_LE(cookie->bytes.size(), hello.size());
    EXPECT_TRUE(forger.silent_for(QUIET));

    UdpPeer plain;
    for (int i = 0; i < 3; ++i) plain.send_raw(server.port, padded("mallory", USERNAME_SIZE));
    const std::optional<Datagram> refusal = plain.receive();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->bytes, KEY_WANTED_TEXT);
    EXPECT_TRUE(plain.silent_for(QUIET));

    Process carol = client(GetParam(), "carol", "room.key", server.port);
    EXPECT_TRUE(wait_for_output(carol, "[+] logged in as carol (others here: 0)")) << carol.out;
}

TEST_P(RoomKey, AWrongOrMissingKeyEitherWayIsToldOnceAndEndsTheClient)
{
    RunningServer keyed = keyed_server();
    RunningServer open = start_server(GetParam(), {.directory = directory.path});
    // A participant of the unkeyed server hears of no one else.
    UdpPeer listener;
    ASSERT_EQ(log_in(listener, open.port, "listener"), welcome("listener", 0));
    const struct {
        const char* what;
        std::string key;
        std::uint16_t port;
        std::string told;
    } cases[] = {
        {"another key", "other.key", keyed.port, "does not accept this key"},
        {"no key, to a keyed room", "", keyed.port, "wants a room key"},
        {"a key, to a room without one", "room.key", open.port, "takes no room key: nothing was sent"},
    };
    for (const EditionUnderTest* edition : {&PLAIN, &STYLED}) {
        for (const auto& c : cases) {
            Process refused = client(*edition, "eve", c.key, c.port);
            type(refused, "a line for no one\n");
            const std::string told = "[-] the server at 127.0.0.1:" + std::to_string(c.port) + " " + c.told;
            EXPECT_EQ(wait_exit(refused), 1) << c.what << ": " << refused.err;
            // Without a terminal, the client's notices go to standard error.
            const std::size_t at = refused.err.find(told);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << refused.err;
            EXPECT_EQ(refused.err.find(told, at + 1), std::string::npos) << c.what << ": told twice";
            EXPECT_EQ(refused.out.find("logged in as"), std::string::npos) << c.what;
        }
    }
    EXPECT_TRUE(listener.silent_for(QUIET));
}

TEST_P(RoomKey, AKeyedClientOpensANewSessionWithARestartedServerAndGoesOn)
{
    RunningServer first = keyed_server();
    const std::string port = std::to_string(first.port);
    Process alice = client(PLAIN, "alice", "room.key", first.port);
    ASSERT_TRUE(wait_for_output(alice, "[+] logged in as alice (others here: 0)")) << alice.err;
    send_signal(first.process, SIGKILL);
    wait_exit(first.process);
    // The same room again on the same port, which knows no session: the
    // client's next login (within 5 s) draws the word that it holds none.
    Process again = spawn({GetParam().server, "--key", directory.file("room.key"), "127.0.0.1", port},
                          {.directory = directory.path});
    ASSERT_TRUE(wait_until([&] { return udp_port_bound(first.port); })) << again.err;
    const std::size_t welcomed = alice.out.find("[+] logged in as alice");
    ASSERT_TRUE(wait_until(
        [&] {
            pump(alice, 20ms);
            return alice.out.find("[+] logged in as alice", welcomed + 1) != std::string::npos;
        },
        // The keep-alive's 5 s, a handshake sent again once (1 s), and the
        // second the client gives the old session to answer its challenge,
        // with room for a busy machine.
        12s))
        << alice.out << alice.err;
    Process bob = client(STYLED, "bob", "room.key", first.port);
    ASSERT_TRUE(wait_for_output(bob, "[+] logged in as bob (others here: 1)")) << bob.err;
    type(alice, "still here\n");
    EXPECT_TRUE(wait_for_output(bob, "still here"));
}

TEST_P(RoomKey, ASharedPassphraseMakesOneRoomAndAnotherPhraseIsRefused)
{
    const ProcessOptions phrase{.directory = directory.path, .environment = {"QUORVALE_PASSPHRASE=correct horse"}};
    RunningServer server = start_server(GetParam(), phrase, "127.0.0.1", "", {"--key-passphrase"});
    const std::string port = std::to_string(server.port);
    Process alice = spawn({PLAIN.client, "--key-passphrase", "-n", "alice", "127.0.0.1", port}, phrase);
    ASSERT_TRUE(wait_for_output(alice, "[+] logged in as alice (others here: 0)")) << alice.err;
    Process eve = spawn({STYLED.client, "--key-passphrase", "-n", "eve", "127.0.0.1", port},
                        {.environment = {"QUORVALE_PASSPHRASE=correct horse."}});
    EXPECT_EQ(wait_exit(eve), 1);
    EXPECT_NE(eve.err.find("[-] the server at 127.0.0.1:" + port + " does not accept this key"), std::string::npos)
        << eve.err;
    pump(alice, QUIET);
    EXPECT_EQ(alice.out.find("eve"), std::string::npos) << alice.out;
}

INSTANTIATE_TEST_SUITE_P(Editions, RoomKey, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
