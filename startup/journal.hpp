// Whether a standard stream is the journal: under systemd, a unit's output
// goes to a stream socket of the journal whose device and inode the service
// manager names in JOURNAL_STREAM ("device:inode"). Such a stream reads a
// line that starts with "<N>" as one of priority N (sd-daemon(3)).
#pragma once

// The priorities of syslog(3) that the programs' lines carry.
enum class Priority : char { error = '3', warning = '4', info = '6' };

// Whether descriptor fd is the stream that JOURNAL_STREAM names. A name
// inherited from a shell started by a service matches no descriptor of ours.
bool is_journal_stream(int fd);

// "<3>" when standard error is the journal, for a start-up error; otherwise "".
const char* error_priority_prefix();
