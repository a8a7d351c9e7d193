// The client at a terminal edits the line itself: lines that arrive stand
// above the line being typed, which stays whole.
#include "tests/harness/chat.hpp"
#include "tests/harness/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ROWS = 24;

class Editor : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    Edition edition() const { return GetParam().edition; }

    ~Editor() override
    {
        if (terminal >= 0) close(terminal);
    }

    void start(unsigned short columns = 80)
    {
        if (terminal >= 0) close(terminal);
        screen = TerminalScreen(ROWS, columns);
        client = spawn({GetParam().client, "127.0.0.1", std::to_string(server.port)},
                       {.directory = {}, .stdout_buffering = {}, .terminal = true, .columns = columns});
        // A terminal of the test's own, to read the mode after the client has gone.
        terminal = dup(client.input);
    }

    void log_in(const std::string& name)
    {
        type(client, name + "\r");
        const std::optional<Datagram> login = server.receive();
        ASSERT_TRUE(login);
        client_port = login->from_port;
        ASSERT_TRUE(screen_shows("Your username: " + name));
    }

    void feed_screen()
    {
        screen.feed(client.out);
        client.out.clear();
    }

    // Feeds the client's output to the screen until its last line reads text.
    bool screen_shows(const std::string& text, Millis timeout = PATIENCE)
    {
        return wait_until(
            [&] {
                feed_screen();
                const std::vector<std::string> lines = screen.lines();
                return !lines.empty() && lines.back() == text;
            },
            timeout, [&] { pump(client, 20ms); });
    }

    std::string next_chat()
    {
        const std::optional<Datagram> chat = server.receive();
        return chat ? text_of(chat->bytes) : "<nothing>";
    }

    // The last n lines of the screen.
    std::vector<std::string> last_lines(std::size_t n) const
    {
        const std::vector<std::string> lines = screen.lines();
        return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
    }

    // Feeds the client's output to the screen until its last lines read expected.
    ::testing::AssertionResult screen_ends_with(const std::vector<std::string>& expected)
    {
        const bool shown = wait_until(
            [&] {
                feed_screen();
                return last_lines(expected.size()) == expected;
            },
            PATIENCE, [&] { pump(client, 20ms); });
        if (shown) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "the screen ends with:";
        for (const std::string& line : last_lines(expected.size())) failure << "\n  [" << line << "]";
        return failure;
    }

    bool mode_restored()
    {
        termios now{};
        tcgetattr(terminal, &now);
        const termios& found = client.found_mode;
        return now.c_lflag == found.c_lflag && now.c_iflag == found.c_iflag && now.c_oflag == found.c_oflag &&
               now.c_cc[VMIN] == found.c_cc[VMIN] && now.c_cc[VTIME] == found.c_cc[VTIME];
    }

    bool in_chat_mode()
    {
        termios now{};
        tcgetattr(terminal, &now);
        return (now.c_lflag & (ICANON | ECHO)) == 0 && (now.c_lflag & ISIG) != 0;
    }

    UdpPeer server;
    Process client;
    TerminalScreen screen{ROWS, 80};
    int terminal = -1;
    std::uint16_t client_port = 0;
};

TEST_P(Editor, AnArrivingLineStandsAboveTheHalfTypedLine)
{
    start();
    log_in("alice");
    EXPECT_TRUE(in_chat_mode());
    type(client, "half a li");
    ASSERT_TRUE(screen_shows("half a li"));
    server.send_to(client_port, "\033[0;32mbob\033[0;34m [ 12:00:00 ] \033[0m: \033[1;33mhello\033[0m");
    EXPECT_TRUE(screen_ends_with({"Your username: alice", "bob [ 12:00:00 ] : hello", "half a li"}));
    EXPECT_EQ(screen.column, 9) << "the cursor is back at the end of the typed text";
    server.send_to(client_port, "evil\033[2J\033]0;title\007");
    EXPECT_TRUE(screen_ends_with({"bob [ 12:00:00 ] : hello", "evil?[2J?]0;title?", "half a li"}));
    type(client, "ne\r");
    EXPECT_EQ(next_chat(), "half a line");
    EXPECT_TRUE(screen_ends_with({"bob [ 12:00:00 ] : hello", "evil?[2J?]0;title?", "half a line"}));
    server.send_to(client_port, "after");
    ASSERT_TRUE(screen_shows("after"));
    EXPECT_EQ(screen.unknown, "");
}

TEST_P(Editor, EditingKeysWorkOnWholeCharacters)
{
    const struct {
        std::string keys;
        std::string sent;
    } cases[] = {
        {"abc\x7F\x7F", "a"},
        {"h\xE2\x82\xAC\x7F", "h"},
        {"caf\xC3\xA9\b\b", "ca"},
        {"\xE6\xBC\xA2\xE5\xAD\x97\x7F", "\xE6\xBC\xA2"},
        {"one two\x17", "one "},
        {"one two  \x17", "one "},
        {"junk\x15kept", "kept"},
        {"a\033[Ab\033[Dc\033OPd\033[1;5Ce", "abcde"},
        {"x\x01\x02\x0Ey", "xy"},
        {"\x7F\x15\x17z", "z"},
        {"not the end\x04", "not the end"},
    };
    start();
    log_in("alice");
    for (const auto& c : cases) {
        type(client, c.keys);
        std::string shown = c.sent;
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        EXPECT_TRUE(screen_shows(shown)) << "shown while typed: " << c.sent;
        type(client, "\r");
        EXPECT_EQ(next_chat(), c.sent);
    }
    EXPECT_FALSE(wait_exit(client, 100ms)) << "Ctrl-D on a line that is not empty does nothing";
    EXPECT_EQ(screen.unknown, "");
}

TEST_P(Editor, AWideLineWrapsAndIsRedrawnWhole)
{
    start(20);
    log_in("al");
    const std::string typed = "0123456789abcdefghij0123456789ABCDEFGHIJxyz";
    type(client, typed);
    ASSERT_TRUE(screen_shows("xyz"));
    server.send_to(client_port, "a line from far away that wraps too");
    EXPECT_TRUE(screen_ends_with(
        {"a line from far away", " that wraps too", "0123456789abcdefghij", "0123456789ABCDEFGHIJ", "xyz"}));
    type(client, "\x7F\x7F\x7F\x7F");  // back across the wrap
    ASSERT_TRUE(screen_shows("0123456789ABCDEFGHI"));
    server.send_to(client_port, "again");
    EXPECT_TRUE(screen_ends_with({"again", "0123456789abcdefghij", "0123456789ABCDEFGHI"}));
    type(client, "J");  // the line now ends at the margin
    server.send_to(client_port, "third");
    EXPECT_TRUE(screen_ends_with({"third", "0123456789abcdefghij", "0123456789ABCDEFGHIJ"}));
    type(client, "\r");
    EXPECT_EQ(next_chat(), typed.substr(0, 40));
    EXPECT_EQ(screen.unknown, "");
}

TEST_P(Editor, TheUsernameIsEditedTooWithTheStyledPromptKept)
{
    start();
    ASSERT_TRUE(wait_for_output(
        client, edition() == Edition::styled ? "Enter your username:\r\n\t\033[0;32m" : "Enter tour username:\r\n"));
    type(client, "bobby\x7F\x7F");
    type(client, "\r");
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->bytes, padded("bob", USERNAME_SIZE));
    const std::string prompt_line = edition() == Edition::styled ? "        bob" : "bob";
    EXPECT_TRUE(screen_ends_with({prompt_line, "Your username: bob"}));
}

TEST_P(Editor, TheTerminalModeIsRestoredHoweverTheClientEnds)
{
    const struct {
        const char* how;
        bool at_prompt;  // the keys are typed at the username prompt
        std::string keys;
        int signal;
        int status;
        std::string goodbye;  // the styled edition's last line
    } cases[] = {
        {"end of input", false, "\x04", 0, 0, "you are exited."},
        {"end of input at the prompt", true, "\x04", 0, 0, "        you are exited."},
        {"the interrupt key", false, "\x03", 0, 128 + SIGINT, ""},
        {"SIGTERM", false, "", SIGTERM, 128 + SIGTERM, ""},
        // The plain edition sends "quit" as chat; the end of input ends it then.
        {"quit", false, edition() == Edition::styled ? "quit\r" : "quit\r\x04", 0, 0, "you are exited."},
    };
    for (const auto& c : cases) {
        start();
        if (c.at_prompt) {
            ASSERT_TRUE(wait_for_output(client, "username:"));
        } else {
            log_in("alice");
            ASSERT_TRUE(in_chat_mode());
        }
        type(client, c.keys);
        if (c.signal != 0) send_signal(client, c.signal);
        EXPECT_EQ(wait_exit(client), c.status) << c.how;
        EXPECT_TRUE(mode_restored()) << c.how;
        if (edition() == Edition::styled && !c.goodbye.empty()) {
            EXPECT_TRUE(screen_shows(c.goodbye)) << c.how;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, Editor, ::testing::Values(PLAIN, STYLED),
                         parameter_label);

}  // namespace
