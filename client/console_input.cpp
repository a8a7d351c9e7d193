#include "console_input.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

struct Input {
    unsigned char bytes[4096];
    ssize_t length;
    ssize_t next;
    bool ended;
};

Input input;

}  // namespace

int console_next_byte()
{
    while (input.next == input.length) {
        if (input.ended) return END_OF_INPUT;
        std::fflush(stdout);
        const ssize_t n = read(STDIN_FILENO, input.bytes, sizeof input.bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A failed console is an ended one: reading on would only spin.
            input.ended = true;
            return END_OF_INPUT;
        }
        input.length = n;
        input.next = 0;
    }
    return input.bytes[input.next++];
}
