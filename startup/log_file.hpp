// A log file either program appends to: opened only as a regular file,
// never through a symbolic link nor waiting for a reader, and written in
// whole lines.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Why a log takes no lines: a system error number, or one of these.
inline constexpr int NOT_A_REGULAR_FILE = -1;
inline constexpr int A_SYMBOLIC_LINK = -2;

struct OpenedLog {
    int file;   // -1 when not opened
    int cause;  // then why
};

// Opens path for appending (created with mode, before the umask, when
// missing), close-on-exec. A symbolic link in its place is not followed, a
// FIFO is not waited for, and anything but a regular file is closed again.
OpenedLog open_log(const char* path, mode_t mode);

// The words for a cause: the system's reason, or what the file is.
const char* log_cause_text(int cause);

// Appends text, whole lines, to the log opened: true when all of it went.
// Otherwise errno says why, and what of it went is taken back, so that the
// log holds whole lines and the next starts a line of its own.
bool append_whole(int file, const char* text, std::size_t length);
