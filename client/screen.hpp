// What the client shows: the typed line at a terminal, the one safe path for
// network text, and the client's own notices above the typed line.
#pragma once

#include "client/frame.hpp"
#include "client/line_editor.hpp"
#include "client/own_log.hpp"
#include "protocol/protocol.hpp"

#include <cstddef>
#include <string_view>

struct Screen {
    bool editing;  // at a terminal, where the client edits the typed line
    bool colour;   // its output takes colours: a terminal, not dumb, and no NO_COLOR
    LineEditor editor;
    Frame frame;                   // composed, then written in one piece
    char own_name[USERNAME_SIZE];  // the user's, for the mentions of it
    std::size_t own_name_length;
    OwnLog log;  // every line shown goes there too
};

// The user's name, which received lines may mention.
void screen_set_own_name(Screen* screen, std::string_view name);

// Writes what the frame holds (without its colours when the output takes
// none), and hands the terminal layer what leaving the line takes now.
void screen_flush(Screen* screen);

// A received text as one line: controls shown as '?', colours kept and reset
// after when left set; at a terminal above the typed line, with each mention
// of the user's name marked. Returns whether it mentions the user there.
bool screen_show_received(Screen* screen, char* text, std::size_t length);

// The user's own line in the chat's form: at a terminal, in place of the
// typed line that editor_take_line cleared, controls shown as '?', as a
// received line's; logged either way.
void screen_show_own(Screen* screen, char* text, std::size_t length);

// The terminal's bell, for a mention.
void screen_bell(Screen* screen);

// A line of the client's own: above the typed line at a terminal, else on
// standard error, so that the output stays what the server sent; logged
// either way.
void screen_notice(Screen* screen, std::string_view text);

// A line on standard error, always: the one path of the client's to it.
void screen_error(std::string_view text);
