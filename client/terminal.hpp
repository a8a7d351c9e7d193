// The client's bottom layer: the one path of its bytes to standard output,
// the one read of its input, and, at a terminal, the terminal's mode and the
// signals that change it. Everything above writes and reads through here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

// Writes bytes to standard output at once, whole: the two threads' writes
// never interleave. Callers compose a redraw or a line first, so that each
// reaches the terminal in one write.
void terminal_write(std::string_view bytes);

// Writes bytes as the last output of the process: any later write of the
// other thread waits until the process has ended.
void terminal_write_last(std::string_view bytes);

// When standard input and output are both terminals: switches the terminal to
// chat mode (keys one by one, without echo; the signal keys still work; pasted
// blocks marked as such) and arranges that the mode and colours found are
// restored however the process ends or stops. False otherwise, and nothing is
// changed.
bool terminal_start();

// What a line being typed leaves to be done when the process ends or stops
// at a terminal: these bytes (at most 64) take the cursor to a fresh line
// below the line and back to the colours found.
void terminal_set_leaving(std::string_view bytes);

// Columns of the terminal, for wrapping.
int terminal_columns();

enum class Input {
    bytes,    // *length bytes were read
    idle,     // nothing came within the time asked for
    resized,  // the terminal has another size now
    resumed,  // the process continues after a stop, its cursor on a fresh line
    ended,    // the end of the input, or a failure to read it
};

// Reads what standard input has, up to size bytes, waiting at most
// timeout_ms (-1: as long as it takes). At a terminal, a resize or a
// continue after a stop ends the wait.
Input terminal_read(unsigned char* buffer, std::size_t size, int timeout_ms, std::size_t* length);
