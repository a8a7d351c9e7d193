#include "client/console_input.hpp"

#include "client/line_editor.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

struct Input {
    unsigned char bytes[EDIT_CAPACITY + 1];  // an edited line and its line end
    ssize_t length;
    ssize_t next;
    bool ended;
};

Input input;

}  // namespace

ssize_t console_read(void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int console_next_byte()
{
    while (input.next == input.length) {
        if (input.ended) return END_OF_INPUT;
        std::fflush(stdout);
        const ssize_t n =
            editor_active()
                ? static_cast<ssize_t>(editor_read_line(reinterpret_cast<char*>(input.bytes), sizeof input.bytes))
                : console_read(input.bytes, sizeof input.bytes);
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
