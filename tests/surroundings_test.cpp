// Both programs of both editions started with one of their standard
// descriptors closed, as a careless script or a daemon's parent may start
// them: the descriptor is taken by /dev/null, never by a socket or the log.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

namespace {

// How long a peer must hear nothing before a test concludes that nothing was sent to it. A stray
// datagram that took longer than this would go unnoticed.
constexpr Millis QUIET = 300ms;

std::string descriptor_target(pid_t pid, int fd)
{
    char target[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "<none>";
}

// One case: which edition to start, and which descriptor from 0 to 2 it starts without. The
// edition is pointed to, not owned, so it must outlive the test parameters.
struct Closed {
    const EditionUnderTest* edition;
    int fd;
};

// GoogleTest finds this function by the type of its argument and prints a failing case with it,
// instead of the raw bytes of the struct.
void PrintTo(const Closed& closed, std::ostream* out) { *out << closed.edition->label << " without " << closed.fd; }

class ClosedDescriptor : public ::testing::TestWithParam<Closed> {
protected:
    const EditionUnderTest& edition() const { return *GetParam().edition; }
    int fd() const { return GetParam().fd; }
    ScratchDirectory directory;
};

// A new descriptor gets the lowest free number, so with 1 closed, the first thing the server opens
// would become its standard output. The relay, the silence and the link in /proc together show
// that /dev/null got there first.
TEST_P(ClosedDescriptor, TheServerRelaysWithDevNullInItsPlace)
{
    RunningServer server = start_server(edition(), {.directory = directory.path, .closed_descriptor = fd()});
    ASSERT_FALSE(server.process.status);
    UdpPeer alice;
    UdpPeer bob;
    log_in(alice, server.port, "alice");
    log_in(bob, server.port, "bob");
    alice.send_to(server.port, padded("hello", MESSAGE_SIZE));
    const std::optional<Datagram> line = bob.receive();
    ASSERT_TRUE(line);
    EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(edition().edition, "alice", "hello"));
    EXPECT_TRUE(alice.silent_for(QUIET)) << "nothing the server prints reaches a participant";
    EXPECT_EQ(descriptor_target(server.process.pid, fd()), "/dev/null");
    // The log is checked for the styled edition alone. Waiting for the line comes before the exact
    // comparison, because bob may have his copy before the file has its own.
    if (edition().edition == Edition::styled) {
        EXPECT_TRUE(wait_for_file(directory.file("quorvale.log"), "hello\n"));
        EXPECT_EQ(mask_times(read_file(directory.file("quorvale.log"))), "[ i ] alice [ hh:mm:ss ] : hello\n")
            << "the log holds log lines alone";
    }
}

TEST_P(ClosedDescriptor, TheClientTalksOnlyThroughItsSocket)
{
    UdpPeer server;
    Process client = spawn({edition().client, "127.0.0.1", std::to_string(server.port)}, {.closed_descriptor = fd()});
    type(client, "alice\nhello\n");
    // Reading /dev/null gives end of input at once, so what was typed above is never read and the
    // rest of the exchange cannot take place.
    if (fd() == STDIN_FILENO) {
        EXPECT_EQ(wait_exit(client), 0) << "no input: it ends at the prompt";
        EXPECT_TRUE(server.silent_for(QUIET)) << "and sends nothing";
        return;
    }
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->bytes, padded("alice", USERNAME_SIZE)) << "the prompt is not the name";
    const std::optional<Datagram> chat = server.receive();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->bytes, padded("hello", MESSAGE_SIZE));
    // The client now has something to print. Had its socket taken the place of standard output or
    // standard error, that text would come back here as a datagram.
    server.send_to(login->from_port, "a line for alice");
    EXPECT_TRUE(server.silent_for(QUIET)) << "what it prints is not sent";
    EXPECT_EQ(descriptor_target(client.pid, fd()), "/dev/null");
}

TEST_P(ClosedDescriptor, WithoutDevNullTheProgramSaysWhyAndEnds)
{
    if (geteuid() != 0) GTEST_SKIP() << "hiding /dev/null takes a mount namespace of its own, as root";
    // In a mount namespace of its own with an empty /dev, the program starts
    // with the descriptor closed.
    const std::string closed = std::to_string(fd()) + "<&-";
    // The shell gets the program as $0 and the port as $1, and closes the descriptor only on the
    // exec, after the mount has had all three.
    for (const std::string program : {edition().server, edition().client}) {
        Process started = spawn({"unshare", "--mount", "sh", "-c",
                                 "mount -t tmpfs none /dev || exit 99; exec \"$0\" 127.0.0.1 \"$1\" " + closed, program,
                                 std::to_string(free_udp_port())});
        const std::optional<int> status = wait_exit(started);
        // 99 is the script's own status for a failed mount, and a 1 with "unshare" in the error
        // text comes from unshare itself. Both mean the setting could not be made, so the test is
        // skipped, not failed.
        if (status == 99 || (status == 1 && started.err.find("unshare") != std::string::npos)) {
            GTEST_SKIP() << "no mount namespace here: " << started.err;
        }
        EXPECT_EQ(status, 1) << program;
        // Without standard error the program has nowhere to put its message, so only the status is
        // checked.
        if (fd() != STDERR_FILENO) {
            EXPECT_EQ(started.err,
                      "[-] cannot open /dev/null for a closed standard descriptor: No such file or directory\n")
                << program;
        }
    }
}

// Two editions times three descriptors make six cases.
std::vector<Closed> every_closed_descriptor()
{
    std::vector<Closed> all;
    for (const EditionUnderTest* edition : {&PLAIN, &STYLED}) {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) all.push_back({edition, fd});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptor, ::testing::ValuesIn(every_closed_descriptor()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // parts are joined with underscores.
                             return std::string(info.param.edition->label) + "_without_" +
                                    std::to_string(info.param.fd);
                         });

}  // namespace
