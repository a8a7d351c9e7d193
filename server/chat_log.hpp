// The styled server's chat log: one line appended per delivery.
//
// The server fuzz target links checks in place of these functions: a change
// of a signature here is a change there too.
#pragma once

#include <cstddef>

inline constexpr char CHAT_LOG_NAME[] = "quorvale.log";  // in the working directory

// Opens the log for appending, creating it when missing; -1 when it cannot be.
int chat_log_open();

// Appends line with a single write, so lines never split or interleave, and
// closes the log. Does nothing for a log that could not be opened.
void chat_log_append(int log, const char* line, std::size_t length);
