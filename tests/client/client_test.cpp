/*
 * Runs the client as a child process against UDP sockets the tests own, and checks the datagrams
 * it sends, the text it writes and how it exits. Most tests go through a fixture instantiated once
 * per edition, with small helpers giving the texts in which the editions may differ. The usual
 * path is to start the client, type a name, receive the login datagram and wait for the
 * confirmation, and only then exchange chat. The login matters beyond its content: its sender port
 * is where the test must send for the client to hear it. A last test runs the styled client on a
 * terminal.
 */
#include "protocol/answers.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Silence can be shown only for a stretch of time: a datagram sent later than this goes unnoticed.
constexpr Millis QUIET = 300ms;

// Its output a pipe, the client writes no colour of its own.
std::string prompt(Edition edition)
{
    // Tests compare the whole output, so each text must match its edition byte for byte, the
    // styled prompt's tab included.
    return edition == Edition::styled ? "Enter your username:\n\t" : "Enter tour username:\n";
}

std::string confirmation(Edition, const std::string& name) { return "Your username: " + name + "\n"; }

// The plain edition leaves without a word; the empty string lets both editions share one expected
// output.
std::string goodbye(Edition edition) { return edition == Edition::styled ? "you are exited.\n" : ""; }

// Processor time a process has used so far, in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field, the command name, stands in parentheses and may hold blanks or parentheses
    // itself, so the split starts after the last ')'. Adding 2 passes the parenthesis and the
    // blank, which makes field 3 the first one read. The process must still be in /proc: without
    // content there is nothing to cut.
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // i is the field's number in the stat line, counted from 1; 14 is time in user mode and 15
    // time in the kernel.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// A client of the edition under test, talking to a server socket of the test's.
class Client : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    Edition edition() const { return GetParam().edition; }

    Process start(const std::string& address = "127.0.0.1")
    {
        return spawn({GetParam().client, address, std::to_string(server.port)});
    }

    // Starts a client and logs in as name; the client's port is then known.
    Process logged_in(const std::string& name)
    {
        Process client = start();
        type(client, name + "\n");
        const std::optional<Datagram> login = server.receive();
        // An ASSERT would return without a value, which a method with a result cannot do, so a
        // missing login is recorded and the method goes on, leaving client_port unchanged.
        EXPECT_TRUE(login) << "no login datagram";
        if (login) client_port = login->from_port;
        EXPECT_TRUE(wait_for_output(client, confirmation(edition(), name)));
        return client;
    }

    // Returns the text of the next chat datagram after checking its size and padding. With no
    // datagram it returns an empty string, the same as for an empty line, so the recorded failure
    // is what tells the two apart.
    std::string next_chat()
    {
        const std::optional<Datagram> chat = next_after_logins(server);
        if (!chat) {
            ADD_FAILURE() << "no chat datagram";
            return {};
        }
        EXPECT_EQ(chat->bytes.size(), MESSAGE_SIZE);
        const std::string text = text_of(chat->bytes);
        // Padding the text anew and comparing all the bytes catches anything but NULs after it.
        EXPECT_EQ(chat->bytes, padded(text, MESSAGE_SIZE)) << "NUL padded";
        return text;
    }

    UdpPeer server;
    // Set by logged_in alone; a test that starts the client another way takes the port from the
    // login datagram.
    std::uint16_t client_port = 0;
};

TEST_P(Client, LogsInWithAFiftyByteDatagram)
{
    Process client = start();
    // Output to a pipe is normally held in a buffer, so this passes only if the client flushes the
    // prompt before it reads.
    ASSERT_TRUE(wait_for_output(client, prompt(edition()))) << "the prompt shows before anything is typed";
    type(client, "alice\n");
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->bytes, padded("alice", USERNAME_SIZE));
    ASSERT_TRUE(wait_for_output(client, confirmation(edition(), "alice")));
    EXPECT_EQ(client.out, prompt(edition()) + confirmation(edition(), "alice"));
}

TEST_P(Client, LogsInUnderTheNameOfItsCommandLineWithoutAsking)
{
    for (const char* option : {"-n", "--name"}) {
        Process client = spawn({GetParam().client, "127.0.0.1", std::to_string(server.port), option, "alice"});
        const std::optional<Datagram> login = server.receive();
        ASSERT_TRUE(login) << option;
        EXPECT_EQ(login->bytes, padded("alice", USERNAME_SIZE));
        type(client, "alice\n");  // a chat line, not a username
        EXPECT_EQ(next_chat(), "alice") << option;
        EXPECT_TRUE(wait_for_output(client, confirmation(edition(), "alice")));
        EXPECT_EQ(client.out, confirmation(edition(), "alice")) << "no prompt";
    }
    // The prompt's checks, as a wrong command line: nothing is sent.
    const struct {
        std::string name;
        std::string said;
    } refused[] = {
        {std::string(50, 'b'), "a username takes at most 49 bytes: '" + std::string(50, 'b') + "'\n"},
        {"two\nlines", "a username is one line: 'two\nlines'\n"},
        {"* alice", "a username cannot start with \"* \", which marks an action: '* alice'\n"},
    };
    for (const auto& r : refused) {
        // The option stands before the address here and after it above, so both orders are tried.
        Process client = spawn({GetParam().client, "--name", r.name, "127.0.0.1", std::to_string(server.port)});
        EXPECT_EQ(wait_exit(client), 2);
        EXPECT_EQ(client.err, std::string(GetParam().client) + ": " + r.said);
    }
    Process unnamed = spawn({GetParam().client, "127.0.0.1", std::to_string(server.port), "-n"});
    EXPECT_EQ(wait_exit(unnamed), 2);
    EXPECT_EQ(unnamed.err, std::string(GetParam().client) + ": a name is wanted after '-n'\nTry '--help'.\n");
    // One check covers all the refused starts, since each was given this port.
    EXPECT_TRUE(server.silent_for(QUIET));
}

TEST_P(Client, CutsTheUsernameAtACharacterBoundaryAndDropsTheRest)
{
    // The limit is 49 bytes, and a character that would cross it is dropped whole. 48 c's and a
    // two-byte character make 50 bytes, so only the 48 go; 46 e's and a three-byte character make
    // exactly 49 and go uncut.
    const struct {
        std::string typed;
        std::string sent;
    } cases[] = {
        {"", ""},
        {std::string(49, 'a'), std::string(49, 'a')},
        {std::string(70, 'b'), std::string(49, 'b')},
        {std::string(48, 'c') + "\xC3\xA9", std::string(48, 'c')},
        {std::string(47, 'd') + "\xE2\x82\xAC", std::string(47, 'd')},
        {std::string(46, 'e') + "\xE2\x82\xAC", std::string(46, 'e') + "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        Process client = start();
        // Name and chat line are typed at once, so what is cut from a long name is already waiting
        // as input and would come out as chat if it were not dropped.
        type(client, c.typed + "\nfirst line\n");
        const std::optional<Datagram> login = server.receive();
        ASSERT_TRUE(login) << c.typed;
        EXPECT_EQ(login->bytes, padded(c.sent, USERNAME_SIZE)) << c.typed;
        EXPECT_EQ(next_chat(), "first line") << "the rest of the username line is not sent";
        EXPECT_TRUE(wait_for_output(client, confirmation(edition(), c.sent)));
        // Standard error is read apart from standard output, so the confirmation does not prove
        // that a warning has arrived yet.
        pump(client, 50ms);
        // The warning depends on the bytes typed, not on those sent: the name cut back to 47 bytes
        // was 50 when typed, and is warned about.
        EXPECT_EQ(client.err, c.typed.size() > 49 ? "[-] the username is cut to its first 49 bytes\n" : "") << c.typed;
    }
}

TEST_P(Client, SendsEachLineAsAPaddedChatDatagram)
{
    Process client = logged_in("alice");
    // Only the line feed ends a line; blanks and the carriage return are part of the text and must
    // arrive.
    type(client, "hello\n\n  spaced out  \ncarriage\r\n");
    EXPECT_EQ(next_chat(), "hello");
    EXPECT_EQ(next_chat(), "") << "an empty line is an all-NUL datagram";
    EXPECT_EQ(next_chat(), "  spaced out  ");
    EXPECT_EQ(next_chat(), "carriage\r");
}

TEST_P(Client, APrivateLineGoesOnlyToAServerThatWelcomedItWithAToken)
{
    // This peer never welcomes: a server of another make, which would show a
    // private line to everyone.
    Process client = logged_in("alice");
    type(client, "/msg bob psst\n/me waves\nhello\n");
    EXPECT_EQ(next_chat(), "/me waves") << "an action is a line any server relays";
    EXPECT_EQ(next_chat(), "hello") << "the private line never went";
    pump(client, QUIET);
    EXPECT_EQ(client.err, "[-] not sent: this server keeps no line private, and would show it to everyone\n");
}

TEST_P(Client, APrivateLineTypedBeforeTheWelcomeWaitsForIt)
{
    Process client = logged_in("alice");
    type(client, "/msg bob psst\nhello\n");
    EXPECT_TRUE(server.silent_for(QUIET)) << "the welcome may be on its way, and the line after waits too";
    const std::string token = "0123456789abcdef";
    server.send_to(client_port,
                   sealed(std::string(WELCOME_PREFIX) + "alice (others here: 1)", SealKind::welcome, token));
    const std::optional<Datagram> proof = next_after_logins(server);
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->bytes, "");
    // The client hands the token back in a datagram without text, ahead of the lines it held.
    EXPECT_EQ(proof->seal.kind, SealKind::proof);
    EXPECT_EQ(seal_token(proof->seal), token);
    EXPECT_EQ(next_chat(), "/msg bob psst") << "a server of this system keeps it private";
    EXPECT_EQ(next_chat(), "hello");
    pump(client, QUIET);
    EXPECT_EQ(client.err, "");
}

TEST_P(Client, SplitsALongLineIntoPiecesNoServerWillCut)
{
    const std::string name = "bob";
    // What is left for text once the closing NUL, the styled server's decoration and the sender's
    // name have their bytes. Both editions are held to the styled figure, and a longer name leaves
    // less room.
    const std::size_t room = MESSAGE_SIZE - 1 - STYLED_LINE_OVERHEAD - name.size();
    std::string euros;  // a cut inside a three-byte character would show
    while (euros.size() < 10000) euros += "\xE2\x82\xAC";
    // The sizes sit on the edges: room bytes take one piece, one more takes two, and twice room
    // takes two without an empty third. euros grows by threes to 10002 bytes, and 2001 is 667
    // whole characters, so the substr splits none.
    const struct {
        std::string line;
        std::size_t pieces;
        std::size_t character_size;
    } cases[] = {
        {std::string(room, 'x'), 1, 1},
        {std::string(room + 1, 'y'), 2, 1},
        {std::string(2 * room, 'z'), 2, 1},
        {euros.substr(0, 2001), 3, 3},
        {euros, 11, 3},  // longer than one read of the console
    };
    Process client = logged_in(name);
    for (const auto& c : cases) {
        type(client, c.line + "\n");
        std::string joined;
        for (std::size_t i = 0; i < c.pieces; ++i) {
            const std::string piece = next_chat();
            EXPECT_LE(piece.size(), room);
            EXPECT_EQ(piece.size() % c.character_size, 0u) << "no piece ends inside a character";
            joined += piece;
        }
        EXPECT_EQ(joined, c.line) << "the line arrives whole, in order";
    }
    // A surplus piece, even an empty one, would turn up here in place of this line.
    type(client, "after\n");
    EXPECT_EQ(next_chat(), "after");
}

TEST_P(Client, ABurstIsPacedSoThatNoLineIsLostToSpeed)
{
    // The server's socket keeps 455 datagrams of 1024 bytes, and reads none
    // for a while: a burst sent as fast as it comes would lose most lines.
    server.set_receive_buffer(512 * 1024);
    Process client = logged_in("alice");
    constexpr int LINES = 1000;
    std::string burst;
    for (int i = 0; i < LINES; ++i) burst += "line " + std::to_string(i) + "\n";
    type(client, burst);
    // Closed at once, so that the end of input can reach the client while lines still wait to go.
    close_input(client);
    std::this_thread::sleep_for(100ms);
    // Stops at the first mismatch, since one lost line would shift every later one and fail them
    // all.
    for (int i = 0; i < LINES; ++i) ASSERT_EQ(next_chat(), "line " + std::to_string(i)) << "whole and in order";
    EXPECT_EQ(wait_exit(client), 0) << "the end of input ends it once the last line has gone";
    EXPECT_TRUE(server.silent_for(QUIET));
}

TEST_P(Client, PrintsOnlyTheServersDatagramsAndNeverRawControls)
{
    Process client = logged_in("alice");
    const UdpPeer stranger;
    // Comes from another port than the server's. Nothing checks it here: the comparison of the
    // whole output at the end fails if it was printed.
    stranger.send_to(client_port, padded("forged line", MESSAGE_SIZE));
    const std::string styled = "\033[0;32mbob\033[0;34m [ 12:00:00 ] \033[0m: \033[1;33mhi\033[0m";
    // Colour sequences are left out, while other control bytes become one '?' each, tabs excepted.
    // So C2 9B, a control in UTF-8, gives two marks and a lone 9B one, but DB 9B stays, being a
    // whole printable character. A NUL ends the text, and at most 1023 bytes show.
    const struct {
        std::string sent;
        std::string shown;
    } cases[] = {
        // Its output a pipe, the client leaves the colours out.
        {padded(styled, MESSAGE_SIZE), "bob [ 12:00:00 ] : hi"},
        {"bob [12:00:00] : plain", "bob [12:00:00] : plain"},
        {"\033[2J\033]0;title\007\033[6n", "?[2J?]0;title??[6n"},
        {"a\nb\rc\tc\x7F\xC2\x9B"
         "d\xC3\xA9 raw\x9B"
         "2J \xDB\x9B",
         "a?b?c\tc???d\xC3\xA9 raw?2J \xDB\x9B"},
        {"forged and hidden from here\033[8m", "forged and hidden from here"},
        {std::string("before\0after", 12), "before"},
        {"", ""},
        {std::string(1024, 'w'), std::string(1023, 'w')},
        {std::string(2000, 'v'), std::string(1023, 'v')},
    };
    std::string expected = prompt(edition()) + confirmation(edition(), "alice");
    for (const auto& c : cases) {
        server.send_to(client_port, c.sent);
        expected += c.shown + "\n";
        // For the empty datagram this looks for a bare line feed, which earlier output may already
        // hold; the final comparison proves that its line was printed.
        EXPECT_TRUE(wait_for_output(client, c.shown + "\n")) << c.shown;
    }
    pump(client, QUIET);
    EXPECT_EQ(client.out, expected);
}

TEST_P(Client, QuitIsACommandOnlyInTheStyledEdition)
{
    Process client = logged_in("alice");
    // Near misses: a leading blank, capitals, a further word and a carriage return each make the
    // line ordinary chat.
    type(client, " quit\nQUIT\nquit now\nquit\r\n");
    for (const char* line : {" quit", "QUIT", "quit now", "quit\r"}) EXPECT_EQ(next_chat(), line);
    type(client, "quit\n");
    if (edition() == Edition::styled) {
        EXPECT_EQ(wait_exit(client), 0);
        EXPECT_EQ(client.out, prompt(edition()) + confirmation(edition(), "alice") + goodbye(edition()));
        EXPECT_TRUE(server.silent_for(QUIET)) << "quit sends nothing";
    } else {
        EXPECT_EQ(next_chat(), "quit");
        EXPECT_FALSE(wait_exit(client, QUIET));
    }
}

TEST_P(Client, TheEndOfInputEndsTheClientAfterEveryLineIsSent)
{
    Process client = logged_in("alice");
    type(client, "one\ntwo\nlast without a line end");
    close_input(client);
    EXPECT_EQ(next_chat(), "one");
    EXPECT_EQ(next_chat(), "two");
    EXPECT_EQ(next_chat(), "last without a line end");
    EXPECT_EQ(wait_exit(client), 0);
    EXPECT_EQ(client.out, prompt(edition()) + confirmation(edition(), "alice") + goodbye(edition()));
    EXPECT_TRUE(server.silent_for(QUIET));
}

TEST_P(Client, TheEndOfInputAtThePromptSendsNoLogin)
{
    Process client = start();
    // Unlike an empty line, which logs in under an empty name, the end of input here means no
    // login at all.
    close_input(client);
    EXPECT_EQ(wait_exit(client), 0);
    EXPECT_EQ(client.out, prompt(edition()) + goodbye(edition()));
    EXPECT_TRUE(server.silent_for(QUIET));
}

TEST_P(Client, SaysOnceThatNoServerListensAndWaitsWithoutSpinning)
{
    // Held, not closed: a closed port could be taken by another test meanwhile.
    const UdpPeer nobody;
    nobody.refuse_all();
    Process client = spawn({GetParam().client, "127.0.0.1", std::to_string(nobody.port)});
    type(client, "alice\n");
    ASSERT_TRUE(wait_for_output(client, confirmation(edition(), "alice")));
    // Measured after the login, so the cost of starting up does not count.
    const long ticks_before = cpu_ticks(client.pid);
    for (int i = 0; i < 20; ++i) type(client, "into the void\n");
    pump(client, 1000ms);
    EXPECT_FALSE(client.status) << "still running";
    // At the usual 100 ticks a second this allows 0.2 seconds of work during the second watched; a
    // busy loop would use about 100 ticks.
    EXPECT_LE(cpu_ticks(client.pid) - ticks_before, 20) << "no spinning";
    EXPECT_EQ(client.out, prompt(edition()) + confirmation(edition(), "alice")) << "nothing printed";
    EXPECT_EQ(client.err, "[-] no server at 127.0.0.1:" + std::to_string(nobody.port) + ": lines are not delivered\n")
        << "said once, on standard error";
}

TEST_P(Client, AcceptsTheServerOnTheAnyAddressAsTheLocalHost)
{
    Process client = start("0.0.0.0");
    type(client, "alice\n");
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    server.send_to(login->from_port, "reply from 127.0.0.1");
    EXPECT_TRUE(wait_for_output(client, "reply from 127.0.0.1\n"));
}

// Without this no TEST_P above would run; it makes one run of each for either edition.
INSTANTIATE_TEST_SUITE_P(Editions, Client, ::testing::Values(PLAIN, STYLED), parameter_label);

TEST(ClientOnATerminal, ShowsTheStyledPromptBeforeTheRead)
{
    UdpPeer server;
    Process client = spawn({STYLED_CLIENT, "127.0.0.1", std::to_string(server.port)},
                           {.directory = {}, .stdout_buffering = {}, .terminal = true});
    // The terminal turns each line feed into a carriage return and a line feed;
    // the username is typed in green.
    EXPECT_TRUE(wait_for_output(client, "Enter your username:\r\n"));
    EXPECT_TRUE(wait_for_output(client, "\033[0;32m"));
    // Showing the prompt must not log in by itself; the datagram comes only after the name is
    // typed.
    EXPECT_TRUE(server.silent_for(QUIET));
    type(client, "alice\n");
    EXPECT_TRUE(server.receive());
    // The typing colour is reset before the label, and the name alone is green again.
    EXPECT_TRUE(wait_for_output(client, "\033[0mYour username: \033[0;32malice\033[0m\r\n"));
}

}  // namespace
