// The client's own log (--log FILE): every line the client shows, received,
// the user's own and its notices, appended with the local date and time and
// without colours. A log that stops taking lines is said once, and the chat
// goes on.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <ctime>
#include <string_view>

// "2026-12-20 14:03:07 ": the local date and time before each line.
inline constexpr std::size_t LOG_STAMP_LENGTH = 20;

// Room for a log line: the stamp, the longest line shown, its line end.
inline constexpr std::size_t LOG_LINE_SIZE = LOG_STAMP_LENGTH + MESSAGE_SIZE + 1;

struct OwnLog {
    int file;          // -1 without a log
    const char* path;  // as given, for the notices
    int error;         // why the last line was not logged; 0 while lines are
    std::size_t lost;  // lines not logged since the log last stopped
};

// What an append has to say: a log that stopped taking lines, or that takes
// them again after some were lost.
enum class LogChange { none, stopped, resumed };

// The log line of a line shown (made harmless already, colours aside) at
// local time `at`: the stamp, the line (at most MESSAGE_SIZE bytes of it)
// without its colour sequences, a line end. Returns its length, or 0 when
// capacity is less than LOG_LINE_SIZE.
std::size_t compose_log_line(const std::tm& at, std::string_view shown, char* out, std::size_t capacity);

// Opens the log at path for appending, created with mode 0600 when missing:
// only a regular file, never through a symbolic link. Returns nullptr, or
// why it cannot be (the log is then none).
const char* own_log_open(OwnLog* log, const char* path);

// Appends a line shown at `now`, when there is a log, in one write: a line
// that does not go whole is taken back and lost.
LogChange own_log_append(OwnLog* log, std::string_view shown, std::time_t now);

// The notice of a change, for the screen: "[-] the log FILE cannot be
// written: REASON; the chat goes on", or how many lines it lost.
std::string_view own_log_notice(const OwnLog& log, LogChange change, char* out, std::size_t capacity);
