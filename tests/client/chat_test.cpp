// Participants chatting through the real server, with the real clients of
// both editions.
#include "tests/harness/chat.hpp"
#include "protocol/answers.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// How long to listen for something that should not come, or that should come at once.
constexpr Millis QUIET = 300ms;

// The server under test is the parameter's; clients come from both editions.
class Chat : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override { server = start_server(GetParam(), {.directory = directory.path}); }

    // A client of the given edition, logged in: the server has welcomed it.
    Process join(const EditionUnderTest& edition, const std::string& name)
    {
        Process client = spawn({edition.client, "127.0.0.1", std::to_string(server.port)});
        type(client, name + "\n");
        // Waiting for the welcome makes joins happen one after another, so a test knows who is
        // told of whom.
        EXPECT_TRUE(wait_for_output(client, "[+] logged in as " + name + " (others here: "));
        return client;
    }

    // The output after the welcome.
    static std::string lines_of(const Process& client)
    {
        const std::size_t welcome = client.out.find("[+] logged in as ");
        // Starts after the end of the welcome's own line, so the prompt and the count of others do
        // not matter, and masks the times, which differ from run to run.
        return mask_times(client.out.substr(client.out.find('\n', welcome) + 1));
    }

    // A relayed line as a client whose output is a pipe shows it: without colours.
    std::string line(const std::string& name, const std::string& message)
    {
        // The server's edition decides the line's form, whichever edition the receiving client is.
        return without_colours(expected_line(GetParam().edition, name, message)) + "\n";
    }

    // Declared before the server, so it is destroyed after it: the directory is there for as long
    // as the server runs.
    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Chat, ThreeParticipantsOfBothEditionsHearEachOtherButNotThemselves)
{
    std::vector<Process> clients;
    clients.push_back(join(PLAIN, "alice"));
    clients.push_back(join(STYLED, "bob"));
    clients.push_back(join(PLAIN, "carol"));
    type(clients[0], "hello from alice\n");
    // Both listeners must show a line before the next is typed, which fixes the order of lines in
    // every output compared below.
    ASSERT_TRUE(wait_for_output(clients[1], "hello from alice"));
    ASSERT_TRUE(wait_for_output(clients[2], "hello from alice"));
    type(clients[1], "bob here\n");
    ASSERT_TRUE(wait_for_output(clients[0], "bob here"));
    ASSERT_TRUE(wait_for_output(clients[2], "bob here"));
    type(clients[2], "carol too\n");
    ASSERT_TRUE(wait_for_output(clients[0], "carol too"));
    ASSERT_TRUE(wait_for_output(clients[1], "carol too"));
    // Gives an echo to the sender or a second copy time to turn up, so that the exact comparisons
    // would catch it.
    for (Process& client : clients) pump(client, QUIET);

    // Each hears of those who came after it, then every line but its own.
    EXPECT_EQ(lines_of(clients[0]),
              "[+] bob is here\n[+] carol is here\n" + line("bob", "bob here") + line("carol", "carol too"));
    EXPECT_EQ(lines_of(clients[1]),
              "[+] carol is here\n" + line("alice", "hello from alice") + line("carol", "carol too"));
    // Carol joined last, so no join notice precedes the lines she hears.
    EXPECT_EQ(lines_of(clients[2]), line("alice", "hello from alice") + line("bob", "bob here"));
}

TEST_P(Chat, ALineArrivingWhileAParticipantTypesLeavesTheTypedLineWhole)
{
    Process alice = join(PLAIN, "alice");
    Process bob = join(STYLED, "bob");
    type(alice, "ready\n");
    ASSERT_TRUE(wait_for_output(bob, "ready"));
    // No newline yet: the client holds an unfinished line while bob's line arrives.
    type(alice, "half a li");
    type(bob, "interrupting\n");
    ASSERT_TRUE(wait_for_output(alice, "interrupting"));
    type(alice, "ne, finished\n");
    ASSERT_TRUE(wait_for_output(bob, "half a line, finished"));
    pump(bob, QUIET);
    // Exact output, so neither the fragment sent early nor a line cut in two would pass.
    EXPECT_EQ(lines_of(bob), line("alice", "ready") + line("alice", "half a line, finished"));
}

TEST_P(Chat, LongLinesArriveWholeInPieces)
{
    Process alice = join(STYLED, "alice");
    Process bob = join(PLAIN, "bob");
    type(alice, "hi\n");
    ASSERT_TRUE(wait_for_output(bob, "hi"));
    std::string text;
    while (text.size() < 3000) text += "caf\xC3\xA9 ";
    type(alice, text + "\n");
    // What one datagram leaves for text after one byte, the styled line's overhead and the 5 bytes
    // of "alice". The sum is the same with either server, so the pieces are too.
    const std::size_t room = MESSAGE_SIZE - 1 - STYLED_LINE_OVERHEAD - 5;
    std::string expected = line("alice", "hi");
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = std::min(room, text.size() - at);
        // A byte of the form 10xxxxxx continues a character, so a cut in front of it would split
        // the é (C3 A9). That character has two bytes, so one step back is enough.
        if (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) --length;
        expected += line("alice", text.substr(at, length));
        at += length;
    }
    // The end of the text shows that the last piece has arrived; only then is the whole output
    // compared.
    ASSERT_TRUE(wait_for_output(bob, text.substr(text.size() - 20) + "\n"));
    EXPECT_EQ(lines_of(bob), expected);
}

TEST_P(Chat, APipedFileReachesEveryoneWholeThroughANearlyFullTable)
{
    std::vector<std::unique_ptr<UdpPeer>> crowd;  // silent participants, never read
    // Each login is answered with the number already there: p0 hears of 0 others, p60 of 60, and
    // the listener after them of 61. The peers are kept in crowd so that their sockets stay open
    // throughout.
    for (int i = 0; i < 61; ++i) {
        crowd.push_back(std::make_unique<UdpPeer>());
        ASSERT_EQ(log_in(*crowd.back(), server.port, "p" + std::to_string(i)), welcome("p" + std::to_string(i), i));
    }
    UdpPeer listener;
    ASSERT_EQ(log_in(listener, server.port, "listener"), welcome("listener", 61));
    Process alice = join(GetParam(), "alice");
    constexpr int LINES = 300;
    std::string file;
    for (int i = 0; i < LINES; ++i) file += "line " + std::to_string(i) + "\n";
    type(alice, file);
    // The input ends right behind the 300 lines, so the client must still send what it has read
    // before it leaves.
    close_input(alice);
    for (int i = 0; i < LINES; ++i) {
        // One datagram is taken per expected line and compared with its number, so a line lost,
        // doubled or out of order fails at the first place it shows.
        const std::optional<Datagram> line = listener.receive();
        ASSERT_TRUE(line) << "line " << i << " lost";
        ASSERT_EQ(mask_times(text_of(line->bytes)),
                  expected_line(GetParam().edition, "alice", "line " + std::to_string(i)));
    }
    EXPECT_EQ(wait_exit(alice), 0);
}

TEST_P(Chat, AServerOnTheAnyAddressAnswersFromTheAddressEachClientWasGiven)
{
    RunningServer any = start_server(GetParam(), {.directory = directory.path}, "0.0.0.0");
    std::vector<Process> clients;
    for (const char* address : {"127.0.0.2", "127.0.0.1"}) {
        clients.push_back(spawn({GetParam().client, address, std::to_string(any.port)}));
        type(clients.back(), std::string(address) + "\n");
        ASSERT_TRUE(wait_for_output(clients.back(), "Your username: "));
    }
    // The logins carry no reply: lines back and forth show that both are known.
    type(clients[1], "to the one at 127.0.0.2\n");
    ASSERT_TRUE(wait_for_output(clients[0], "to the one at 127.0.0.2")) << "a line from 127.0.0.2 reaches it";
    type(clients[0], "to the one at 127.0.0.1\n");
    EXPECT_TRUE(wait_for_output(clients[1], "to the one at 127.0.0.1"));
}

TEST_P(Chat, AClientThatEndsIsSaidToHaveLeftAtOnceHoweverItEnds)
{
    // Each row ends a client in one way, with the edition and the kind of input to run it on; way
    // names the row in a failure.
    const struct {
        const char* way;
        const EditionUnderTest& edition;
        bool terminal;
        std::function<void(Process&)> end;
    } ways[] = {
        {"the end of its input", PLAIN, false, [](Process& p) { close_input(p); }},
        {"quit", STYLED, false, [](Process& p) { type(p, "quit\n"); }},
        {"SIGTERM", PLAIN, false, [](Process& p) { send_signal(p, SIGTERM); }},
        {"SIGHUP", STYLED, false, [](Process& p) { send_signal(p, SIGHUP); }},
        {"Ctrl-D at a terminal", STYLED, true, [](Process& p) { type(p, "\x04"); }},
        {"Ctrl-C on an empty line", PLAIN, true, [](Process& p) { type(p, "\x03"); }},
        {"SIGTERM at a terminal", STYLED, true, [](Process& p) { send_signal(p, SIGTERM); }},
    };
    for (const auto& w : ways) {
        // A server each, so that no notice waits behind another's pace.
        ScratchDirectory own;
        const RunningServer fresh = start_server(GetParam(), {.directory = own.path});
        UdpPeer witness;
        // Set before the login, as this test reads the join and leave notices themselves.
        witness.hears_notices = true;
        ASSERT_EQ(log_in(witness, fresh.port, "witness"), welcome("witness", 0));
        Process client = spawn({w.edition.client, "127.0.0.1", std::to_string(fresh.port)}, {.terminal = w.terminal});
        // At a terminal the Enter key sends a carriage return, not a newline.
        type(client, w.terminal ? "dave\r" : "dave\n");
        ASSERT_TRUE(wait_for_output(client, "[+] logged in as dave")) << w.way;
        // Takes the join notice off the socket, so the next datagram read can only be what
        // followed it.
        EXPECT_EQ(text_of(witness.receive_any()->bytes), "[+] dave is here") << w.way;
        w.end(client);
        wait_exit(client);
        // The client has already exited, so the short wait tells a departure announced at once
        // from one the server would notice by a longer silence.
        const std::optional<Datagram> notice = witness.receive_any(QUIET);
        EXPECT_EQ(notice ? text_of(notice->bytes) : "<none>", "[-] dave has left (quit)") << w.way;
    }
}

TEST_P(Chat, AnActionGoesToAllAndAPrivateLineToItsAddresseeAlone)
{
    Process alice = join(PLAIN, "alice");
    Process bob = join(STYLED, "bob");
    // A participant of another make: a plain socket that never proves.
    UdpPeer carol;
    // The 2 others are alice and bob, whose joins were awaited above.
    ASSERT_EQ(log_in_unproven(carol, server.port, "carol"), welcome("carol", 2));
    const auto heard_by_carol = [&] {
        for (;;) {
            const std::optional<Datagram> d = carol.receive(QUIET);
            if (!d) return std::string("<none>");
            const std::string text = text_of(d->bytes);
            if (!is_server_answer(text)) return mask_times(text);
        }
    };
    type(alice, "/me waves\n");
    ASSERT_TRUE(wait_for_output(bob, "* alice ["));
    // Carol never proved herself, so the action reaches her as a plain line whose name is "*
    // alice".
    EXPECT_EQ(heard_by_carol(), expected_line(GetParam().edition, "* alice", "waves")) << "an ordinary line to it";

    type(alice, "/msg bob psst\n");
    ASSERT_TRUE(wait_for_output(bob, "(private) psst"));
    carol.send_to(server.port, padded("/msg alice hi back", MESSAGE_SIZE));
    ASSERT_TRUE(wait_for_output(alice, "(private) hi back"));
    // Nothing is awaited here; the comparison of all that alice was shown, at the end, proves that
    // no line came back.
    type(alice, "/msg alice to myself\n");  // no line goes back to its sender
    type(alice, "/msg nobody hello\n");
    ASSERT_TRUE(wait_for_output(alice, "[-] no one here is called nobody\n"));
    // Too long for one datagram, a private line is not sent at all: no piece of it reaches anyone.
    // Its message, marked, fits a line of the styled server's with alice's
    // name, or it is not sent: so cut, its end would be lost.
    const std::size_t room = MESSAGE_SIZE - 1 - STYLED_LINE_OVERHEAD - std::string("alice").size();
    // With the private mark in front, this message fills the room to the last byte, so one more
    // character is too many.
    const std::string fits(room - PRIVATE_MARK.size(), 'y');
    // Four lines in one go: 1500 characters, refused; the exact fit, sent; the fit and a "z",
    // refused; then "after", an ordinary line that marks the end of the others.
    type(alice, "/msg bob " + std::string(1500, 'x') + "\n/msg bob " + fits + "\n/msg bob " + fits + "z\nafter\n");
    ASSERT_TRUE(wait_for_output(bob, ": after\n"));
    // Carol's next line must be "after": a private line or a piece of one, sent earlier, would be
    // read first.
    EXPECT_EQ(heard_by_carol(), expected_line(GetParam().edition, "alice", "after"))
        << "carol heard nothing private, and no piece of the long one";
    pump(alice, QUIET);
    pump(bob, QUIET);
    // Two refusals, for the 1500 characters and for the fit with one character more; the exact fit
    // must not add a third.
    EXPECT_EQ(alice.err,
              "[-] not sent: a private line is sent whole, in one datagram: shorten it\n"
              "[-] not sent: a private line is sent whole, in one datagram: shorten it\n");
    // Join notices aside, which reach a client only once its proof has reached the server.
    const auto said = [](const Process& client) {
        std::string kept;
        std::istringstream lines(lines_of(client));
        for (std::string l; std::getline(lines, l);) {
            // Searching from position 0 only makes this a test of the line's beginning, so a
            // message with "[+] " further on is kept.
            if (l.rfind("[+] ", 0) != 0) kept += l + "\n";
        }
        return kept;
    };
    EXPECT_EQ(said(bob), line("* alice", "waves") + line("alice", "(private) psst") +
                             line("alice", "(private) " + fits) + line("alice", "after"));
    // Neither the line to herself nor her own action appears: alice sees carol's answer and the
    // one refusal from the server.
    EXPECT_EQ(said(alice), line("carol", "(private) hi back") + "[-] no one here is called nobody\n");

    // An action is shown under "* " and the name, so a participant really named "* alice" could
    // not be told from alice acting.
    UdpPeer mallory;
    EXPECT_EQ(log_in_unproven(mallory, server.port, "* alice"), "[-] a name cannot start with \"* \": not logged in")
        << "no name passes for another's action";
}

// Each test runs once for each edition of the server; the clients' editions are chosen inside the
// tests.
INSTANTIATE_TEST_SUITE_P(Servers, Chat, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
