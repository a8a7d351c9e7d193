#include "client/screen.hpp"

#include "client/line_editor.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"

#include <cstdio>
#include <cstdlib>

void screen_write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void screen_flush() { std::fflush(stdout); }

void screen_show_received(char* text, std::size_t length)
{
    // A line that leaves a colour set (a forged one: the server's own lines end
    // in the default rendition) is followed by a reset, so that nothing after
    // it takes that colour.
    const std::string_view reset = filter_for_display(text, length) ? SGR_RESET : "";
    if (editor_active()) {
        editor_show_line(text, length, reset);
        return;
    }
    flockfile(stdout);  // the line stays whole beside the sender thread's output
    screen_write({text, length});
    screen_write(reset);
    screen_write("\n");
    screen_flush();
    funlockfile(stdout);
}

void end_session()
{
    flockfile(stdout);  // held to the end: no arriving line interleaves with the goodbye
    if constexpr (EDITION == Edition::styled) {
        screen_write(SGR_GREEN);
        screen_write("you are exited.\n");
        screen_write(SGR_RESET);
    }
    std::exit(0);
}
