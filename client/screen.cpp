#include "client/screen.hpp"

#include "client/line_editor.hpp"
#include "client/terminal.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"

#include <cstdlib>
#include <cstring>

void screen_show_received(char* text, std::size_t length)
{
    // A line that leaves a colour set (a forged one: the server's own lines end
    // in the default rendition) is followed by a reset, so that nothing after
    // it takes that colour.
    const std::string_view reset = filter_for_display(text, length) ? SGR_RESET : "";
    if (editor_active()) {
        editor_show_line({text, length}, reset);
        return;
    }
    char line[MESSAGE_SIZE + sizeof SGR_RESET + 1];
    std::memcpy(line, text, length);
    reset.copy(line + length, reset.size());
    line[length + reset.size()] = '\n';
    terminal_write({line, length + reset.size() + 1});
}

void end_session()
{
    if constexpr (EDITION == Edition::styled) {
        static constexpr auto GOODBYE = join(SGR_GREEN, "you are exited.\n", SGR_RESET);
        terminal_write_last(GOODBYE);
    } else {
        terminal_write_last("");
    }
    std::exit(0);
}
