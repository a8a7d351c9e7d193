// A received line as the client shows it at a terminal: wrapped by the client
// itself at the last space before the margin, each continuation row indented
// under where the line's message starts, as chat clients align them, so that
// no text of the line can stand at the start of a row and pass for a line of
// its own. A word longer than a row's room (a link) is left unbroken to the
// terminal's own wrap, unindented, so that selecting it gives it whole: a
// word has no spaces, and a line's head has, so none can be forged so. A
// character whose width the client has not learned of this terminal counts
// at the most it may take, so that the client's rows never run past the
// terminal's margin.
#pragma once

#include "client/line_text.hpp"

#include <cstddef>
#include <string_view>

// Continuation rows are indented at most this far, so that the message keeps
// room on a narrow terminal (and at least LEAST_INDENT, in wrap.cpp, as far
// as a line with no message part is indented).
inline constexpr int MOST_INDENT = 24;

// The most bytes wrap_received writes for a text of this many bytes: each
// byte may start a row, with its line end and the deepest indentation, and
// be a tab drawn as blanks.
constexpr std::size_t wrapped_size(std::size_t text_size) { return text_size * (2 + MOST_INDENT + TAB_WIDTH) + 256; }

// Writes text (controls already made harmless, colour sequences kept), whose
// message starts at `message` (as message_start finds it, 0 for a text of
// neither line form), into out for a terminal of `columns` columns, from the
// left margin: every row the client breaks ends with CR LF, and the next
// starts with the indentation. Returns the bytes written.
std::size_t wrap_received(std::string_view text, std::size_t message, int columns, char* out, std::size_t out_size);
