// The client at a terminal that rewraps its rows when resized, as most do:
// tmux, driven with its own commands on a server socket of the test's own.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace {

constexpr int ROWS = 24;

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Tmux : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override
    {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    }

    ~Tmux() override
    {
        if (started) tmux({"kill-server"});
    }

    // Runs a tmux command on this test's server; its output.
    std::string tmux(std::vector<std::string> words)
    {
        words.insert(words.begin(), {"tmux", "-L", socket_name, "-f", "/dev/null"});
        Process command = spawn(words);
        close_input(command);
        wait_exit(command);
        return command.out;
    }

    void start(int columns)
    {
        started = true;
        tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(ROWS),
              std::string(GetParam().client) + " 127.0.0.1 " + std::to_string(server.port)});
    }

    void keys(const std::string& text) { tmux({"send-keys", "-l", text}); }
    void enter() { tmux({"send-keys", "Enter"}); }
    // tmux rewraps its rows at once, but tells the program in the pane (sets
    // the pseudo-terminal's size) at most every quarter of a second; a line
    // drawn in between is drawn at a width the pane no longer has.
    void resize(int columns)
    {
        tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(ROWS)});
        std::this_thread::sleep_for(300ms);
    }

    // The pane and its history, each wrapped line joined into one.
    std::vector<std::string> lines()
    {
        std::istringstream text(tmux({"capture-pane", "-p", "-J", "-S", "-", "-E", "-"}));
        std::vector<std::string> all;
        for (std::string line; std::getline(text, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            all.push_back(line);
        }
        while (!all.empty() && all.back().empty()) all.pop_back();
        return all;
    }

    std::size_t count(const std::vector<std::string>& all, const std::string& line)
    {
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }

    // Starts a client in a pane of `columns` and logs it in; its port.
    std::uint16_t started_and_logged_in(int columns)
    {
        start(columns);
        EXPECT_TRUE(wait_until([&] { return !lines().empty(); }));
        keys("al");
        enter();
        const std::optional<Datagram> login = server.receive();
        EXPECT_TRUE(login);
        return login ? login->from_port : 0;
    }

    // Every arrival is on the screen or in the history, once; the typed line
    // is the last, whole, once. What was shown stays in `shown`.
    bool settled(const std::vector<std::string>& arrivals, const std::string& typed)
    {
        shown = lines();
        for (const std::string& arrival : arrivals) {
            if (count(shown, arrival) != 1) return false;
        }
        return !shown.empty() && shown.back() == typed && count(shown, typed) == 1;
    }

    std::string dump() const
    {
        std::string text;
        for (const std::string& line : shown) text += "\n  [" + line + "]";
        return text;
    }

    UdpPeer server;
    std::vector<std::string> shown;
    std::string socket_name = "quorvale-test-" + std::to_string(getpid()) + "-" + GetParam().label;
    bool started = false;
};

TEST_P(Tmux, AWrappedLineSurvivesResizingWithLinesArrivingAndLosesNoArrival)
{
    const std::uint16_t client_port = started_and_logged_in(20);
    ASSERT_NE(client_port, 0);
    const std::string typed = "0123456789abcdefghij0123456789ABCDEFGHIJxyz";  // three rows at 20 columns
    keys(typed);
    std::vector<std::string> arrivals;
    ASSERT_TRUE(wait_until([&] { return settled(arrivals, typed); })) << dump();
    for (const int columns : {50, 15, 33, 20, 64, 12, 41, 20}) {
        resize(columns);
        ASSERT_TRUE(wait_until([&] { return settled(arrivals, typed); })) << "resized to " << columns << ":" << dump();
        for (int i = 0; i < 2; ++i) {
            arrivals.push_back("msg " + std::to_string(arrivals.size()) + " at " + std::to_string(columns));
            server.send_to(client_port, arrivals.back());
        }
        ASSERT_TRUE(wait_until([&] { return settled(arrivals, typed); })) << "at " << columns << ":" << dump();
    }
    keys("!");
    enter();
    const std::optional<Datagram> chat = next_after_logins(server);
    ASSERT_TRUE(chat);
    EXPECT_EQ(text_of(chat->bytes), typed + "!");
}

// A drag: tmux rewraps the pane at once and tells the program a quarter of
// a second later at most, so that arrivals come while the client still has
// the old width. A two-row typed line, 4 columns every 100 ms from 80 to 40
// and back, two arrivals a second.
TEST_P(Tmux, ADraggedWindowLosesNoArrival)
{
    const std::uint16_t client_port = started_and_logged_in(80);
    ASSERT_NE(client_port, 0);
    std::string typed;
    for (int i = 0; typed.size() < 110; ++i) typed += "word" + std::to_string(i) + " ";
    typed.pop_back();
    keys(typed);
    std::vector<std::string> arrivals;
    ASSERT_TRUE(wait_until([&] { return settled(arrivals, typed); })) << dump();
    int columns = 80;
    for (int step = 0; step < 20; ++step) {
        columns += step < 10 ? -4 : 4;
        tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(ROWS)});
        if (step % 5 == 0) {
            arrivals.push_back("msg " + std::to_string(arrivals.size()) + " at " + std::to_string(columns));
            server.send_to(client_port, arrivals.back());
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(columns, 80);
    EXPECT_TRUE(wait_until([&] {
        shown = lines();
        for (const std::string& arrival : arrivals) {
            if (count(shown, arrival) != 1) return false;
        }
        return true;
    })) << "every arrival, once:"
        << dump();
    keys("!");
    enter();
    const std::optional<Datagram> chat = next_after_logins(server);
    ASSERT_TRUE(chat);
    EXPECT_EQ(text_of(chat->bytes), typed + "!");
}

TEST_P(Tmux, AnEmojiWithASkinToneLeavesNoStaleRow)
{
    // Terminals disagree on its width: the client asks this one.
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::uint16_t client_port = started_and_logged_in(12);
    ASSERT_NE(client_port, 0);
    const std::string typed = "123456789" + thumbs + "abcdefghijk";
    keys(typed);
    std::vector<std::string> arrivals;
    ASSERT_TRUE(wait_until([&] { return settled(arrivals, typed); })) << dump();
    for (int i = 0; i < 5; ++i) {
        arrivals.push_back("arrival " + std::to_string(i));
        server.send_to(client_port, arrivals.back());
        ASSERT_TRUE(wait_until([&] { return settled(arrivals, typed); })) << i << ":" << dump();
    }
    keys("\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F");  // back to the emoji
    ASSERT_TRUE(wait_until([&] { return settled(arrivals, "123456789" + thumbs); })) << dump();
    enter();
    const std::optional<Datagram> chat = next_after_logins(server);
    ASSERT_TRUE(chat);
    EXPECT_EQ(text_of(chat->bytes), "123456789" + thumbs);
}

INSTANTIATE_TEST_SUITE_P(Editions, Tmux, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
