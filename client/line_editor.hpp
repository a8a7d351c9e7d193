// The line being typed at a terminal, edited by the client itself so that a
// line arriving meanwhile is shown above it and the typed line stays whole.
#pragma once

#include <cstddef>
#include <string_view>

// The longest line one can type; a key that would pass it rings the bell.
inline constexpr std::size_t EDIT_CAPACITY = 16384;

// Editing begins; the terminal is in chat mode and the cursor stands at the
// given column, where the first line's text will start.
void editor_start(int column);

bool editor_active();

// Waits for the next line the user finishes and puts it into out with its line
// end; 0 when the user ends the input (the end-of-file key on an empty line)
// or the terminal fails.
std::size_t editor_read_line(char* out, std::size_t capacity);

// Shows text, then reset, as a line of its own above the line being typed.
void editor_show_line(const char* text, std::size_t length, std::string_view reset);
