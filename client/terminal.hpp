// The terminal's mode while the client edits lines itself.
#pragma once

// When standard input and output are both terminals: switches the terminal to
// non-canonical input without echo (signal keys still work) and arranges that
// the mode found is restored however the process ends. False otherwise, and
// nothing is changed.
bool terminal_enter_chat_mode();

// Columns of the terminal, for wrapping.
int terminal_columns();
