// The client's own log: every line it shows, received, its user's own and its
// notices, at a terminal or not, with the date and time and without colours;
// a file it cannot keep refused at start, one that stops taking lines said
// once while the chat goes on.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

constexpr Millis QUIET = 300ms;

// The log's lines with the date and time before each checked and left out,
// and the times in the lines masked.
std::string unstamped(const std::string& log)
{
    static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (.*)");
    std::string lines;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::smatch parts;
        const std::string line = log.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, parts, stamp)) << "no date and time before: " << line;
        lines += mask_times(parts[1].str()) + "\n";
    }
    EXPECT_EQ(start, log.size()) << "a line without its line end: " << log.substr(start);
    return lines;
}

class OwnLog : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    Edition edition() const { return GetParam().edition; }

    // A relayed line or an own line as the log holds it: without colours.
    std::string line(const std::string& name, const std::string& message) const
    {
        return without_colours(expected_line(edition(), name, message)) + "\n";
    }

    ScratchDirectory directory;
};

TEST_P(OwnLog, HoldsEveryLineShownWithTheDateAndTimeWithoutColoursOrMarks)
{
    const std::string overlong(50, 'x');
    const struct {
        const char* what;
        bool terminal;
        std::string name;  // logged in as, after an overlong name, for a notice
        std::string notice;
        std::string then;  // typed after the notice
    } cases[] = {
        {"at a terminal", true, "alice", "[-] a username takes at most 49 bytes: type a shorter one", "alice\r"},
        {"on pipes", false, std::string(49, 'x'), "[-] the username is cut to its first 49 bytes", ""},
    };
    for (const auto& c : cases) {
        RunningServer server = start_server(GetParam(), {.directory = directory.path});
        UdpPeer bob;
        ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 0));
        const std::string log = directory.file(c.terminal ? "terminal.log" : "piped.log");
        Process alice = spawn({GetParam().client, "--log", log, "127.0.0.1", std::to_string(server.port)},
                              {.terminal = c.terminal});
        ASSERT_TRUE(wait_for_output(alice, "username")) << c.what;
        type(alice, overlong + (c.terminal ? "\r" : "\n"));
        ASSERT_TRUE(wait_for_file(log, c.notice)) << c.what;
        type(alice, c.then);
        ASSERT_TRUE(wait_for_file(log, "[+] logged in as")) << c.what;
        // Mentioned: at a terminal the name is marked, and in the styled
        // edition the sender's name takes a colour of its own.
        bob.send_to(server.port, padded(c.name + ", see this", MESSAGE_SIZE));
        ASSERT_TRUE(wait_for_file(log, "see this")) << c.what;
        type(alice, c.terminal ? "hello bob\r" : "hello bob\n");
        ASSERT_TRUE(bob.receive()) << c.what;
        ASSERT_TRUE(wait_for_file(log, "hello bob")) << c.what;
        pump(alice, QUIET);
        if (c.terminal) {
            EXPECT_NE(alice.out.find("\033[7m" + c.name), std::string::npos) << "marked on the screen";
        }

        EXPECT_EQ(unstamped(read_file(log)), c.notice + "\n" + "[+] logged in as " + c.name + " (others here: 1)\n" +
                                                 line("bob", c.name + ", see this") + line(c.name, "hello bob"))
            << c.what;
        struct stat status {};
        ASSERT_EQ(stat(log.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << "read by its user alone: " << c.what;
        EXPECT_FALSE(alice.status) << c.what;
    }
}

TEST_P(OwnLog, AFileThatIsNoRegularOneOrNotThereIsRefusedBeforeAnythingIsSent)
{
    const std::string kept = "an earlier line\n";
    const std::string target = directory.file("precious");
    std::ofstream(target) << kept;
    const std::string link = directory.file("link.log");
    std::filesystem::create_symlink(target, link);
    const std::string fifo = directory.file("fifo.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {link, "a symbolic link, which is never followed"},
        {fifo, "not a regular file"},
        {"/dev/null", "not a regular file"},
        {directory.file("no such folder/chat.log"), "No such file or directory"},
        {directory.path, "Is a directory"},
    };
    UdpPeer server;
    for (const auto& c : cases) {
        Process client =
            spawn({GetParam().client, "-n", "alice", "--log", c.path, "127.0.0.1", std::to_string(server.port)});
        EXPECT_EQ(wait_exit(client), 2) << c.path;
        EXPECT_EQ(client.err,
                  std::string(GetParam().client) + ": the log '" + c.path + "' cannot be written: " + c.reason + "\n");
    }
    EXPECT_TRUE(server.silent_for(QUIET)) << "no login went";
    EXPECT_EQ(read_file(target), kept) << "the link's target is untouched";
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_P(OwnLog, ALogThatStopsTakingLinesIsSaidOnceAndTheChatGoesOn)
{
    RunningServer server = start_server(GetParam(), {.directory = directory.path});
    UdpPeer bob;
    ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 0));
    const std::string log = directory.file("alice.log");
    const std::string welcomed = "[+] logged in as alice (others here: 1)";
    const std::string stamp = "2026-12-20 14:03:07 ";
    // A log with room for the welcome's line and part of the next, as on a
    // disk that fills: what of a line fits is taken back. Emptied, it has
    // room for a few lines more.
    const std::size_t room = 4096;
    const std::size_t earlier = room - (stamp.size() + welcomed.size() + 1) - 10;
    std::ofstream(log) << stamp + std::string(earlier - stamp.size() - 1, 'e') + "\n";
    Process alice = spawn({GetParam().client, "-n", "alice", "--log", log, "127.0.0.1", std::to_string(server.port)},
                          {.file_size_limit = static_cast<long>(room)});
    ASSERT_TRUE(wait_for_output(alice, welcomed));
    type(alice, "one\n");
    for (const char* text : {"two", "three"}) {
        bob.send_to(server.port, padded(text, MESSAGE_SIZE));
        EXPECT_TRUE(wait_until([&] {
            pump(alice, 10ms);
            return mask_times(alice.out).find(line("bob", text)) != std::string::npos;
        })) << "shown still: "
            << text;
    }
    type(alice, "four\n");
    const std::optional<Datagram> one = bob.receive();
    const std::optional<Datagram> four = bob.receive();
    ASSERT_TRUE(one && four) << "sent still";
    EXPECT_EQ(mask_times(text_of(four->bytes)), expected_line(edition(), "alice", "four"));
    pump(alice, QUIET);
    const std::string stopped = "[-] the log " + log + " cannot be written: File too large; the chat goes on\n";
    EXPECT_EQ(alice.err, stopped) << "said once";
    EXPECT_EQ(unstamped(read_file(log)), std::string(earlier - stamp.size() - 1, 'e') + "\n" + welcomed + "\n")
        << "whole lines only";

    // Room again: the log goes on, and says what it lost meanwhile: alice's
    // two lines, bob's two and the notice itself.
    std::filesystem::resize_file(log, 0);
    bob.send_to(server.port, padded("five", MESSAGE_SIZE));
    const std::string resumed = "[-] the log " + log + " takes lines again; 5 were not logged\n";
    EXPECT_TRUE(wait_for_file(log, resumed));
    EXPECT_EQ(unstamped(read_file(log)), line("bob", "five") + resumed);
    pump(alice, QUIET);
    EXPECT_EQ(alice.err, stopped + resumed);
    EXPECT_FALSE(alice.status);
}

INSTANTIATE_TEST_SUITE_P(Editions, OwnLog, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
