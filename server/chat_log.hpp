// The styled server's chat log: a plain-text record of every delivery.
//
// The server fuzz target links checks in place of these functions: a change
// of a signature here is a change there too.
#pragma once

#include <cstddef>

inline constexpr char CHAT_LOG_NAME[] = "quorvale.log";  // in the working directory

// Appends text, whole log lines, to the log with one write, so that lines
// never split or interleave: the log is opened (created when missing) and
// closed again around it. Only a regular file is written: the log is opened
// without following a symbolic link and without waiting (a FIFO would block
// the relay), and anything else is left alone. What keeps lines out of the
// log is said on standard error once, until lines are logged again; the
// relay goes on regardless.
void chat_log_append(const char* text, std::size_t length);
