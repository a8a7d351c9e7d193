// A received line as the client shows it at a terminal: wrapped by the client
// itself, each continuation row indented under where the line's message
// starts, as chat clients align them, so that no text of the line can stand
// at the start of a row and pass for a line of its own.
#pragma once

#include <cstddef>
#include <string_view>

// The most bytes wrap_received writes for a text of this many bytes: each
// character may start a row, with its line end and indentation.
constexpr std::size_t wrapped_size(std::size_t text_size) { return text_size * 8 + 256; }

// Writes text (controls already made harmless, colour sequences kept) into
// out for a terminal of `columns` columns, from the left margin: every row
// but the last ends with CR LF, and every row but the first starts with the
// indentation. Returns the bytes written.
std::size_t wrap_received(std::string_view text, int columns, char* out, std::size_t out_size);
