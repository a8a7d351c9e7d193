// How either program reports a start-up step that failed: the step's text,
// then the system's reason, on standard error (at error priority when that
// is the journal).
#pragma once

// Exit status after a start-up failure.
inline constexpr int EXIT_FAILED = 1;

// Prints "text: reason" for the error number (errno when not given) and
// returns EXIT_FAILED, for main to return.
int startup_failure(const char* text, int error);
int startup_failure(const char* text);
