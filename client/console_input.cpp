#include "client/console_input.hpp"

#include "client/line_editor.hpp"
#include "client/terminal.hpp"

namespace {

struct Buffered {
    unsigned char bytes[EDIT_CAPACITY + 1];  // an edited line and its line end
    std::size_t length;
    std::size_t next;
    bool ended;
};

Buffered input;

// The next bytes of the input: a line finished in the editor, or what
// standard input has. 0 at the end of the input or when it fails.
std::size_t read_more()
{
    if (editor_active()) return editor_read_line(reinterpret_cast<char*>(input.bytes), sizeof input.bytes);
    std::size_t length = 0;
    return terminal_read(input.bytes, sizeof input.bytes, -1, &length) == Input::bytes ? length : 0;
}

}  // namespace

int console_next_byte()
{
    while (input.next == input.length) {
        if (input.ended) return END_OF_INPUT;
        const std::size_t n = read_more();
        if (n == 0) {
            // A failed console is an ended one: reading on would only spin.
            input.ended = true;
            return END_OF_INPUT;
        }
        input.length = n;
        input.next = 0;
    }
    return input.bytes[input.next++];
}
