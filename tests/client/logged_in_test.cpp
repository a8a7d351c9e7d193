// A client keeps itself logged in: after a restart of the server, a lost
// login or a refused line, no line is lost and none becomes a name; toward
// a server of another make, a few more logins go once, and no keep-alive.
#include "protocol/answers.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A client whose clock runs a minute to the second: a keep-alive of 5 s
// comes within a tenth of a second.
Process fast_client(const EditionUnderTest& edition, std::uint16_t port)
{
    return spawn({edition.client, "127.0.0.1", std::to_string(port)}, {.environment = {"LD_PRELOAD=" FAST_CLOCK}});
}

std::string login_line(const std::string& name, int others)
{
    return "[+] logged in as " + name + " (others here: " + std::to_string(others) + ")\n";
}

class LoggedIn : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    Edition edition() const { return GetParam().edition; }
    ScratchDirectory directory;
};

TEST_P(LoggedIn, ARestartedServerLosesNobodyAndNoLineBecomesAName)
{
    RunningServer server = start_server(GetParam(), {.directory = directory.path});
    Process alice = fast_client(PLAIN, server.port);
    Process bob = fast_client(STYLED, server.port);
    type(alice, "alice\n");
    ASSERT_TRUE(wait_for_output(alice, login_line("alice", 0)));
    type(bob, "bob\n");
    ASSERT_TRUE(wait_for_output(bob, login_line("bob", 1)));

    send_signal(server.process, SIGKILL);
    wait_exit(server.process);
    // Down, its port is held, so that no other test running beside takes it.
    HeldPort down(server.port);
    ASSERT_GE(down.fd, 0) << "the port was taken the moment the server went";
    type(alice, "typed while it was down\n");
    const std::string gone =
        "[-] no server at 127.0.0.1:" + std::to_string(server.port) + ": lines are not delivered\n";
    EXPECT_TRUE(wait_until([&] {
        pump(alice, 20ms);
        return alice.err.find(gone) != std::string::npos;
    })) << "told on standard error: "
        << alice.err;

    // Back on its port. A test beside that probed for a free port in the
    // moment between may hold it briefly: the start is tried again then.
    down.release();
    Process again;
    ASSERT_TRUE(wait_until([&] {
        again = spawn({GetParam().server, "127.0.0.1", std::to_string(server.port)}, {.directory = directory.path});
        return wait_for_output(again, startup_output(edition(), server.port));
    })) << again.err;
    // Both are back under their names, without a word typed.
    ASSERT_TRUE(wait_until([&] {
        pump(alice, 20ms);
        pump(bob, 20ms);
        return alice.out.rfind("[+] logged in as alice") != alice.out.find("[+] logged in as alice") &&
               bob.out.rfind("[+] logged in as bob") != bob.out.find("[+] logged in as bob");
    })) << alice.out
        << bob.out;
    type(alice, "typed once the server is back\n");
    EXPECT_TRUE(wait_for_output(bob, "typed once the server is back"));
    EXPECT_NE(
        mask_times(bob.out).find(without_colours(expected_line(edition(), "alice", "typed once the server is back"))),
        std::string::npos)
        << "under alice's name: " << bob.out;
}

// Between a client and the server: drops the client's first datagram, its
// login, and passes on everything else both ways.
struct LoginDropper {
    UdpPeer toward_client;
    UdpPeer toward_server;
    std::uint16_t server_port;
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit LoginDropper(std::uint16_t server) : server_port(server)
    {
        thread = std::thread([this] {
            std::uint16_t client_port = 0;
            bool dropped = false;
            while (!stop) {
                if (const std::optional<Datagram> up = toward_client.receive(10ms)) {
                    client_port = up->from_port;
                    if (dropped) toward_server.send_to(server_port, up->bytes);
                    dropped = true;
                }
                if (const std::optional<Datagram> down = toward_server.receive(10ms)) {
                    if (client_port != 0) toward_client.send_to(client_port, down->bytes);
                }
            }
        });
    }

    ~LoginDropper()
    {
        stop = true;
        thread.join();
    }
};

TEST_P(LoggedIn, ALostLoginCostsNoLineAndNoName)
{
    RunningServer server = start_server(GetParam(), {.directory = directory.path});
    const UdpPeer bob;
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 0));
    LoginDropper dropper(server.port);
    Process alice = spawn({GetParam().client, "127.0.0.1", std::to_string(dropper.toward_client.port)});
    type(alice, "alice\nmy first line\nmy second line\n");
    for (const char* text : {"my first line", "my second line"}) {
        const std::optional<Datagram> line = bob.receive();
        ASSERT_TRUE(line) << text;
        EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(edition(), "alice", text));
    }
    EXPECT_TRUE(wait_for_output(alice, login_line("alice", 1)));
    pump(alice, 200ms);
    EXPECT_EQ(alice.out.find("not logged in"), std::string::npos) << "the refusal is not shown: " << alice.out;
}

TEST_P(LoggedIn, ALoginIsTriedUntilWelcomedAndAServerOfAnotherMakeIsNotReminded)
{
    const struct {
        const char* what;
        std::string answer;  // to the first login; empty for none
        int min_logins;      // after the first, in two minutes of the client's clock
        int max_logins;
        bool told;  // that no login was answered
    } cases[] = {
        {"welcomed", "[+] logged in as alice (others here: 0)", 20, 25, false},  // one every 5 s
        // Five more tries, backing off to the keep-alive's pace: a server of
        // another make takes them as lines, and holds the client, so no word.
        {"a line relayed, never a welcome", "bob [12:00:00] : hi", 5, 5, false},
        {"nothing at all", "", 5, 5, true},  // the same tries, then a word
    };
    for (const auto& c : cases) {
        const UdpPeer server;
        Process client = fast_client(GetParam(), server.port);
        type(client, "alice\n");
        const std::optional<Datagram> login = server.receive();
        ASSERT_TRUE(login);
        if (!c.answer.empty()) server.send_to(login->from_port, c.answer);
        int logins = 0;
        // Two seconds here are two minutes on the client's clock.
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < until) {
            if (const std::optional<Datagram> d = server.receive(50ms)) {
                EXPECT_EQ(d->bytes, login->bytes) << c.what << ": nothing but logins";
                ++logins;
            }
        }
        EXPECT_GE(logins, c.min_logins) << c.what;
        EXPECT_LE(logins, c.max_logins) << c.what;
        pump(client, 100ms);
        const std::string told = "[-] no welcome from 127.0.0.1:" + std::to_string(server.port) +
                                 " to the login: lines may not be delivered\n";
        EXPECT_EQ(client.err, c.told ? told : "") << c.what;
    }
}

TEST_P(LoggedIn, AWelcomeLostBehindAnotherLineIsAskedForAgain)
{
    const UdpPeer server;
    Process client = spawn({GetParam().client, "-n", "alice", "127.0.0.1", std::to_string(server.port)});
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    // Its welcome lost, someone's line reaches the client well before its
    // next try, a second on.
    server.send_to(login->from_port, "bob [12:00:00] : hi");
    ASSERT_TRUE(wait_for_output(client, "bob [12:00:00] : hi\n"));
    const std::optional<Datagram> again = server.receive(3000ms);
    ASSERT_TRUE(again) << "the login goes again";
    EXPECT_EQ(again->bytes, login->bytes);
    const std::string token = "0123456789abcdef";
    server.send_to(login->from_port,
                   sealed(std::string(WELCOME_PREFIX) + "alice (others here: 1)", SealKind::welcome, token));
    const std::optional<Datagram> proof = server.receive();
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->bytes, "");
    EXPECT_EQ(seal_token(proof->seal), token) << "taken for a server of this system: its welcome proved";
    EXPECT_TRUE(wait_for_output(client, login_line("alice", 1)));
}

TEST_P(LoggedIn, AnIdleReaderHearsTheOthersSoonAfterAServerRestart)
{
    RunningServer server = start_server(GetParam(), {.directory = directory.path});
    std::vector<Process> readers;
    for (const auto& [edition, name] : {std::pair{PLAIN, "alice"}, std::pair{STYLED, "bob"}}) {
        readers.push_back(spawn({edition.client, "127.0.0.1", std::to_string(server.port)}));
        type(readers.back(), std::string(name) + "\n");
        ASSERT_TRUE(wait_for_output(readers.back(), "[+] logged in as " + std::string(name)));
    }
    send_signal(server.process, SIGKILL);
    wait_exit(server.process);
    Process again;
    ASSERT_TRUE(wait_until([&] {
        again = spawn({GetParam().server, "127.0.0.1", std::to_string(server.port)}, {.directory = directory.path});
        return wait_for_output(again, startup_output(edition(), server.port));
    })) << again.err;
    const auto restarted = std::chrono::steady_clock::now();
    // Neither reader types a word: each is back at its next keep-alive.
    // A newcomer that never proves is welcomed at each login, with the count.
    const UdpPeer newcomer;
    ASSERT_TRUE(wait_until([&] { return log_in_unproven(newcomer, server.port, "newcomer") == welcome("newcomer", 2); },
                           7000ms, [] { std::this_thread::sleep_for(250ms); }))
        << "the newcomer sees both readers";
    EXPECT_LE(std::chrono::steady_clock::now() - restarted, 6500ms);
    const UdpPeer carol;
    ASSERT_EQ(log_in(carol, server.port, "carol"), welcome("carol", 3));
    carol.send_to(server.port, padded("the first line after the restart", MESSAGE_SIZE));
    for (Process& reader : readers) EXPECT_TRUE(wait_for_output(reader, "the first line after the restart"));
}

TEST_P(LoggedIn, AReaderWhoseLoginWasLostHearsTheOthersWithoutTyping)
{
    RunningServer server = start_server(GetParam(), {.directory = directory.path});
    const UdpPeer bob;
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 0));
    LoginDropper dropper(server.port);
    Process alice = spawn({GetParam().client, "127.0.0.1", std::to_string(dropper.toward_client.port)});
    type(alice, "alice\n");
    EXPECT_TRUE(wait_for_output(alice, login_line("alice", 1))) << "welcomed at the second try";
    bob.send_to(server.port, padded("are you there, alice?", MESSAGE_SIZE));
    EXPECT_TRUE(wait_for_output(alice, "are you there, alice?"));
}

TEST_P(LoggedIn, ANameInUseIsGotBackFromAHolderThatHasGoneElseTheClientTakesNameUnderscore)
{
    RunningServer server = start_server(GetParam(), {.directory = directory.path});
    const std::string longest(USERNAME_SIZE - 1, 'z');
    const struct {
        const char* what;
        std::string name;
        bool holder_gone;
        bool on_command_line;
        std::string out;  // the client's output, in part
        std::string err;  // its own notes, whole
    } cases[] = {
        {"a holder gone gives the name back", "ann", true, false, login_line("ann", 1), ""},
        {"a live holder keeps it", "bob", false, false, login_line("bob_", 2),
         "[-] the name bob is in use: logged in as bob_\n"},
        {"so with -n", "cy", false, true, login_line("cy_", 3), "[-] the name cy is in use: logged in as cy_\n"},
        {"no name with _ fits the login", longest, false, false, "",
         "[-] the name " + longest +
             " is in use, and so is each with _ after it that a login holds: not logged in; start again under "
             "another name\n[-] not sent: not logged in\n"},
    };
    UdpPeer witness;
    ASSERT_EQ(log_in(witness, server.port, "witness"), welcome("witness", 0));
    std::vector<std::unique_ptr<UdpPeer>> holders;
    for (const auto& c : cases) {
        holders.push_back(std::make_unique<UdpPeer>());
        ASSERT_EQ(log_in(*holders.back(), server.port, c.name).rfind("[+] logged in as " + c.name + " ", 0), 0u)
            << c.what;
        // Its client ended: its host answers the server with a port unreachable.
        if (c.holder_gone) holders.back()->refuse_all();
        std::vector<std::string> argv{GetParam().client, "127.0.0.1", std::to_string(server.port)};
        if (c.on_command_line) argv.insert(argv.begin() + 1, {"-n", c.name});
        Process client = spawn(argv);
        type(client, c.on_command_line ? "hello\n" : c.name + "\nhello\n");
        const std::string expected_out = c.out;
        ASSERT_TRUE(wait_until(
            [&] {
                pump(client, 20ms);
                return client.out.find(expected_out) != std::string::npos && client.err == c.err;
            },
            2 * PATIENCE))
            << c.what << "\n"
            << client.out << client.err;
        EXPECT_EQ(client.out.find("not relayed"), std::string::npos) << c.what;
        EXPECT_EQ(client.out.find("is in use: not logged in"), std::string::npos) << c.what << ": the server's words";
        // The line typed meanwhile waited for the name, and went under it, or nowhere.
        if (c.out.empty()) continue;
        const std::string as = c.out.substr(std::string("[+] logged in as ").size());
        const std::string name = as.substr(0, as.find(' '));
        for (;;) {
            const std::optional<Datagram> d = witness.receive_any();
            ASSERT_TRUE(d) << c.what << "\n" << client.out << client.err;
            if (is_server_answer(text_of(d->bytes))) continue;
            EXPECT_EQ(mask_times(text_of(d->bytes)), expected_line(GetParam().edition, name, "hello")) << c.what;
            break;
        }
        // The client ends as in a crash, without its leave: its slot is freed
        // once a line to it finds its port closed and the server's check of
        // the session goes unanswered, before the next case counts the others.
        send_signal(client, SIGKILL);
        wait_exit(client);
        witness.send_to(server.port, padded("still here?", MESSAGE_SIZE));
        const std::string gone = "[-] " + name + " has left";
        EXPECT_TRUE(wait_until(
            [&] {
                witness.receive(50ms);
                return std::any_of(witness.notices.begin(), witness.notices.end(),
                                   [&](const std::string& n) { return n.rfind(gone, 0) == 0; });
            },
            CHECKED + PATIENCE))
            << c.what;
    }
}

TEST_P(LoggedIn, ALineSentBeforeItsNameWasRefusedGoesUnderTheNextThoughTheInputEnds)
{
    const UdpPeer server;
    Process client = spawn({GetParam().client, "-n", "dee", "127.0.0.1", std::to_string(server.port)});
    type(client, "hello\n");
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    const std::optional<Datagram> line = server.receive();
    ASSERT_TRUE(line);
    EXPECT_EQ(text_of(line->bytes), "hello") << "sent with the login, before any answer";
    const std::string in_use = std::string(IN_USE_PREFIX) + "dee" + std::string(IN_USE_SUFFIX);
    server.send_to(login->from_port, in_use);
    pump(client, 300ms);  // the refusal has come; the name is tried again a second on
    close_input(client);
    const std::optional<Datagram> again = server.receive(3000ms);
    ASSERT_TRUE(again) << "the client waits for the name";
    EXPECT_EQ(text_of(again->bytes), "dee");
    server.send_to(login->from_port, in_use);
    const std::optional<Datagram> other = server.receive();
    ASSERT_TRUE(other);
    EXPECT_EQ(text_of(other->bytes), "dee_");
    const std::optional<Datagram> resent = server.receive();
    ASSERT_TRUE(resent) << "the line goes under the name had";
    EXPECT_EQ(text_of(resent->bytes), "hello");
    EXPECT_EQ(wait_exit(client), 0) << "and then the client ends";
}

INSTANTIATE_TEST_SUITE_P(Servers, LoggedIn, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
