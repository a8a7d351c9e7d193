// Neither the server's receive loop nor the client's allocates memory per
// datagram, as counted by an allocator preloaded into the real programs.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

// Enough that even one allocation per datagram would show plainly against the warmed-up count.
constexpr int DATAGRAMS = 500;

// The count the preloaded allocator keeps in a file of the test's.
struct AllocationCount {
    std::string path;
    std::atomic<long>* value = nullptr;

    explicit AllocationCount(const std::string& file) : path(file)
    {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        // Stretching a new file fills it with zero bytes, so the count starts from zero.
        if (fd < 0 || ftruncate(fd, sizeof(std::atomic<long>)) != 0) std::abort();
        // Shared, so that what the program under test adds in its own process is seen here; the
        // mapping outlives the descriptor closed below.
        value = static_cast<std::atomic<long>*>(
            mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
    }
    ~AllocationCount() { munmap(value, sizeof(std::atomic<long>)); }
    long now() const { return value->load(); }
    std::vector<std::string> environment() const
    {
        return {"LD_PRELOAD=" ALLOCATION_COUNTER, "ALLOCATION_COUNT_FILE=" + path};
    }
};

class Allocations : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override
    {
#ifdef SANITIZED
        GTEST_SKIP() << "a sanitizer runtime owns the allocator";
#endif
    }
    ScratchDirectory directory;
};

TEST_P(Allocations, NoneInTheServersLoopPerDatagram)
{
    const AllocationCount count(directory.file("count"));
    RunningServer server = start_server(
        GetParam(),
        {.directory = directory.path, .output_file = directory.file("console"), .environment = count.environment()});
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (const char* name : {"alice", "bob", "carol"}) {
        peers.push_back(std::make_unique<UdpPeer>());
        log_in(*peers.back(), server.port, name);
    }
    // The three peers take turns sending, and both others must receive each message before the
    // next goes out, so the server has handled every one when relay returns.
    const auto relay = [&](int times) {
        for (int i = 0; i < times; ++i) {
            peers[i % 3]->send_to(server.port, padded("message " + std::to_string(i), MESSAGE_SIZE));
            for (int p = 0; p < 3; ++p) {
                if (p == i % 3) continue;
                ASSERT_TRUE(peers[p]->receive());
            }
        }
    };
    relay(5);  // the first deliveries set up the console's buffer and the time zone
    // The five warm-up messages came from peers 0, 1, 2, 0 and 1, so each peer has already sent
    // and received; from here the count must stand still.
    const long warmed_up = count.now();
    EXPECT_GT(warmed_up, 0) << "the counter counts: start-up allocates";
    relay(DATAGRAMS);
    // An oversized datagram too, which only a peer of another make sends
    // (sealed, it would lose its seal to the cut).
    const UdpPeer tool;
    log_in_unproven(tool, server.port, "tool");
    tool.send_to(server.port, std::string(2000, 'x'));
    // Waiting for the cut message at two peers makes sure that the server has dealt with it before
    // the count is read.
    ASSERT_TRUE(peers[1]->receive());
    ASSERT_TRUE(peers[2]->receive());
    EXPECT_EQ(count.now(), warmed_up) << "allocations over " << DATAGRAMS << " datagrams";
}

// Here the test plays the server: a plain socket takes the client's login and then sends lines to
// the port it came from.
TEST_P(Allocations, NoneInTheClientsReceiveLoopPerDatagram)
{
    const AllocationCount count(directory.file("count"));
    UdpPeer server;
    Process client =
        spawn({GetParam().client, "127.0.0.1", std::to_string(server.port)}, {.environment = count.environment()});
    type(client, "alice\n");
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    const auto deliver = [&](int from, int times) {
        for (int i = from; i < from + times; ++i) {
            // Colour codes and a bell character take the client through its handling of control
            // characters as well.
            server.send_to(login->from_port, "line " + std::to_string(i) + " \033[1;33mwith\033[0m \x07 controls");
            ASSERT_TRUE(wait_for_output(client, "line " + std::to_string(i) + " "));
        }
    };
    deliver(0, 5);
    const long warmed_up = count.now();
    EXPECT_GT(warmed_up, 0) << "the counter counts: start-up allocates";
    // Numbering goes on from 5 to 504, so no wait is satisfied by a warm-up line already in the
    // output.
    deliver(5, DATAGRAMS);
    EXPECT_EQ(count.now(), warmed_up) << "allocations over " << DATAGRAMS << " datagrams";
}

INSTANTIATE_TEST_SUITE_P(Editions, Allocations, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace
