// What the client shows of the network: the one safe path for network text
// to the terminal, and the goodbye.
#pragma once

#include <cstddef>

// A received text as one line: controls shown as '?', colours kept and reset
// after when left set.
void screen_show_received(char* text, std::size_t length);

// Ends the client with status 0; the styled edition says goodbye first.
[[noreturn]] void end_session();
