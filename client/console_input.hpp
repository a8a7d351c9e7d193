// The client's console input, read byte by byte from one buffer: the lines the
// user finishes in the line editor at a terminal, else standard input as it
// comes. The main thread reads the username; after that only the sender
// thread reads.
#pragma once

inline constexpr int END_OF_INPUT = -1;

// The next byte typed, or END_OF_INPUT once the input has ended or failed.
int console_next_byte();
