// The server's receive-failure message, byte for byte: scripts that watch the
// server match it, misspelling and all. Built here in the plain edition,
// whose message is flushed at once.
#include "server/console.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(Console, TheReceiveFailureMessageIsExactAndFlushed)
{
    char path[] = "/tmp/quorvale-console-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    print_receive_failure();
    char bytes[64] = {};
    const ssize_t length = pread(file, bytes, sizeof bytes, 0);  // before any flush of the test's own
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
    unlink(path);
    EXPECT_EQ(std::string(bytes, length > 0 ? static_cast<std::size_t>(length) : 0), "error receving from client\n");
}

}  // namespace
