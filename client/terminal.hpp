// The client's bottom layer: the one path of its bytes to standard output,
// the one read of its input, and, at a terminal, the terminal's mode and the
// signals that change it. Everything above writes and reads through here.
#pragma once

#include <cstddef>
#include <string_view>

// Writes bytes to standard output, whole and in order. Callers compose a
// redraw or a line first, so that each reaches the terminal in one write. At
// a terminal the write never waits: what the terminal does not take now (it
// is stopped, frozen or slow) waits here, and goes when it takes output again.
// Elsewhere (a file, a pipe) it waits as any filter's does.
void terminal_write(std::string_view bytes);

// Whether output waits for the terminal to take it; and the descriptor to
// wait on for that (-1 when none waits).
bool terminal_output_waits();
int terminal_output();

// The terminal may take output: what waits goes, as far as it takes it.
// Returns true when output that could not wait was left out meanwhile (more
// than the room, which only a long-frozen terminal fills): the screen then
// wants drawing afresh.
bool terminal_output_ready();

// When standard input and output are both terminals that can be edited on
// (TERM is set and not "dumb"): switches the terminal to chat mode (keys one
// by one, without echo and without the signal keys, which reach the client
// as keys; pasted blocks marked as such) and arranges that the mode and
// colours found are restored however the process ends or stops. False
// otherwise, and nothing is changed.
bool terminal_start();

// What the typed line leaves to be done when the process ends or stops at a
// terminal: these bytes take the cursor to a fresh row below the line.
void terminal_set_leaving(std::string_view bytes);

// Columns of the terminal, for wrapping, and its rows.
int terminal_columns();
int terminal_rows();

// The descriptor that becomes readable when a signal has come that the loop
// must act on (a resize, a continue after a stop); -1 when not at a terminal.
int terminal_signals();

struct TerminalSignals {
    bool resized;
    bool resumed;    // after a stop the client made, its cursor on a fresh row
    bool continued;  // after a stop of another kind (SIGSTOP): the line still stands
};

// The signals that have come since the last call.
TerminalSignals terminal_take_signals();

// After a continue: chat mode again.
void terminal_resume();

// What the terminal would have done with its signal keys: the signal, to the
// foreground process group when the client is in it, else to the client.
void terminal_raise(int signal);

enum class Read { bytes, nothing, ended };

// Reads what standard input has now, up to size bytes. `nothing` after an
// interrupted read; `ended` at the end of the input or when it fails.
Read terminal_read(unsigned char* buffer, std::size_t size, std::size_t* length);
