// Everything the client writes to its terminal goes through here, so the
// rule for what network text may reach the terminal lives in one place.
#pragma once

#include <cstddef>
#include <string_view>

// The program's own texts: prompts and confirmations.
void screen_write(std::string_view text);

// Standard output, now.
void screen_flush();

// A received text as one line: controls shown as '?', colours kept; flushed.
void screen_show_received(char* text, std::size_t length);

// Ends the client with status 0; the styled edition says goodbye first.
[[noreturn]] void end_session();
