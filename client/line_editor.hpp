// The line being typed at a terminal, edited by the client itself, so that a
// line arriving meanwhile is shown above it and the typed line stays whole.
// The keys change the line and the cursor; one refresh draws them.
#pragma once

#include <cstddef>
#include <string_view>

// The longest line one can type; a key that would pass it rings the bell.
inline constexpr std::size_t EDIT_CAPACITY = 16384;

// Lines sent in this run that Up and Down recall, in memory only; the first
// line edited, the username, is not among them.
inline constexpr std::size_t HISTORY_LINES = 500;

// Editing begins at a terminal in chat mode, with the cursor at the given
// column, where the line's text starts; the text is drawn in `style`.
void editor_start(int column, std::string_view style);

bool editor_active();

// Waits for the next line the user finishes and puts it into out with its
// line end; 0 when the user ends the input (the end-of-file key on an empty
// line) or the terminal fails. After the line, the cursor stands at the start
// of a fresh row, where the next line's text starts, in the default style.
std::size_t editor_read_line(char* out, std::size_t capacity);

// Shows text, then reset, as a line of its own above the line being typed.
void editor_show_line(std::string_view text, std::string_view reset);
