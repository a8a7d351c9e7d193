// The client's console input, read byte by byte from one buffer: the lines the
// user finishes in the line editor at a terminal, else standard input as it
// comes. The main thread reads the username; after that only the sender
// thread reads.
#pragma once

#include <sys/types.h>

#include <cstddef>

inline constexpr int END_OF_INPUT = -1;

// Reads what standard input has, up to size bytes, restarting an interrupted
// read; 0 at its end, -1 when it fails.
ssize_t console_read(void* buffer, std::size_t size);

// The next byte typed, or END_OF_INPUT once the input has ended or failed.
// Standard output is flushed before every wait, so a prompt shows first.
int console_next_byte();
