#include "client/screen.hpp"

#include "client/mention.hpp"
#include "client/name_colour.hpp"
#include "client/terminal.hpp"
#include "client/wrap.hpp"
#include "protocol/answers.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"

#include <unistd.h>

#include <cstring>
#include <ctime>

namespace {

// Every line shown, into the log too, once it is shown; a log that stops
// taking lines, or takes them again, is said as a notice of its own.
void log_shown(Screen* screen, std::string_view line)
{
    const LogChange change = own_log_append(&screen->log, line, std::time(nullptr));
    if (change == LogChange::none) return;
    char notice[MESSAGE_SIZE];
    screen_notice(screen, own_log_notice(screen->log, change, notice, sizeof notice));
}

// At a terminal: the typed line hidden, the line shown (wrapped, its
// continuation rows indented under its message, which starts at `message`,
// 0 for none), the typed line again.
void show_above(Screen* screen, std::string_view text, std::size_t message, std::string_view reset)
{
    editor_hide(&screen->editor, &screen->frame);
    // The typed line's style does not carry over to the line.
    if (editor_styled(screen->editor)) frame_put(&screen->frame, SGR_RESET);
    char wrapped[wrapped_size(SHOWN_SIZE)];
    const std::size_t length =
        wrap_received(text.substr(0, SHOWN_SIZE), message, editor_columns(screen->editor), wrapped, sizeof wrapped);
    frame_put(&screen->frame, {wrapped, length});
    frame_put(&screen->frame, reset);
    frame_put(&screen->frame, "\r\n");
    editor_show(&screen->editor, &screen->frame);
    screen_flush(screen);
}

}  // namespace

void screen_flush(Screen* screen)
{
    if (screen->colour) {
        terminal_write(frame_text(screen->frame));
    } else {
        static char plain[sizeof screen->frame.bytes];
        terminal_write({plain, copy_without_colours(frame_text(screen->frame), plain)});
    }
    screen->frame.length = 0;
    if (!screen->editing) return;
    char leaving[LEAVING_SIZE];
    terminal_set_leaving({leaving, editor_leaving(screen->editor, leaving)});
}

void screen_set_own_name(Screen* screen, std::string_view name)
{
    screen->own_name_length = name.copy(screen->own_name, sizeof screen->own_name);
}

bool screen_show_received(Screen* screen, char* text, std::size_t length)
{
    // A line that leaves a colour set (a forged one: the server's own lines end
    // in the default rendition) is followed by a reset, so that nothing after
    // it takes that colour.
    const Filtered shown = filter_for_display(text, length);
    const std::string_view reset = shown.rendition_set ? SGR_RESET : "";
    if (screen->editing) {
        // The message is found once, in the line as it came: the sender's
        // colour, the mentions and the wrap all take its place from here, and
        // neither changes the bytes before it but for a colour of the same length.
        const std::size_t message = message_start({text, shown.length});
        if constexpr (EDITION == Edition::styled) colour_sender(text, shown.length, message);
        const std::string_view line{text, shown.length};
        bool mentioned = false;
        char marked[marked_size(MESSAGE_SIZE)];
        // The server's own texts name nobody: only a relayed line mentions.
        const std::string_view name =
            is_server_answer(line) ? std::string_view{} : std::string_view{screen->own_name, screen->own_name_length};
        show_above(screen, {marked, mark_mentions(line, message, name, marked, &mentioned)}, message, reset);
        log_shown(screen, line);
        return mentioned;
    }
    frame_put(&screen->frame, {text, shown.length});
    frame_put(&screen->frame, reset);
    frame_put(&screen->frame, "\n");
    screen_flush(screen);
    log_shown(screen, {text, shown.length});
    return false;
}

void screen_show_own(Screen* screen, char* text, std::size_t length)
{
    const Filtered shown = filter_for_display(text, length);
    const std::string_view line{text, shown.length};
    if (screen->editing) show_above(screen, line, message_start(line), shown.rendition_set ? SGR_RESET : "");
    log_shown(screen, line);
}

void screen_bell(Screen* screen)
{
    frame_put(&screen->frame, "\a");
    screen_flush(screen);
}

void screen_notice(Screen* screen, std::string_view text)
{
    if (screen->editing) {
        show_above(screen, text, 0, "");
    } else {
        screen_error(text);
    }
    log_shown(screen, text);
}

void screen_error(std::string_view text)
{
    char line[MESSAGE_SIZE + 1];
    const std::size_t length = text.copy(line, MESSAGE_SIZE);
    line[length] = '\n';
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line, length + 1);
}
