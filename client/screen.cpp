#include "client/screen.hpp"

#include "protocol/edition.hpp"
#include "client/line_editor.hpp"
#include "protocol/text.hpp"

#include <cstdio>
#include <cstdlib>

void screen_write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void screen_flush() { std::fflush(stdout); }

void screen_show_received(char* text, std::size_t length)
{
    filter_for_display(text, length);
    if (editor_active()) {
        editor_show_line(text, length);
        return;
    }
    flockfile(stdout);  // the line stays whole beside the sender thread's output
    screen_write({text, length});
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
