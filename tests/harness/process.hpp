// Runs a program under test with its standard streams on pipes (or its
// terminal on a pseudo-terminal), with every wait bounded in time. The
// process is killed when the handle goes away, so no test leaves one behind.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// How long any single expected event may take before a test fails.
inline constexpr Millis PATIENCE = 5000ms;

// Checks done() until it holds or the timeout has passed, doing between()
// (a short sleep when none is given) after every check that fails. The one
// bounded wait of the harness: every other wait is made of it.
bool wait_until(const std::function<bool()>& done, Millis timeout = PATIENCE,
                const std::function<void()>& between = {});

struct ProcessOptions {
    std::string directory;                 // working directory; empty keeps the test's
    std::string stdout_buffering;          // "0" or "L": run under stdbuf, to see output the program leaves buffered
    bool terminal = false;                 // standard input and output on a pseudo-terminal, with TERM set
    bool errors_on_terminal = false;       // standard error on that terminal too, read into out
    unsigned short columns = 80;           // of that terminal
    std::string output_file;               // standard output to this file instead of a pipe
    std::vector<std::string> environment;  // NAME=value settings added for the program; NAME alone unsets it
    int closed_descriptor = -1;            // a standard descriptor the program starts without
    long file_size_limit = 0;              // bytes any file of the program may hold; 0 for no limit
};

struct Process {
    pid_t pid = -1;
    int input = -1;             // the child's standard input (the terminal, with a pseudo-terminal)
    int output = -1;            // the child's standard output (the terminal, with a pseudo-terminal)
    int errors = -1;            // the child's standard error
    std::string out;            // everything read from output so far
    std::string err;            // everything read from errors so far
    std::optional<int> status;  // exit status, or 128 + signal number
    termios found_mode{};       // with a pseudo-terminal: its mode before the program started

    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();
};

Process spawn(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Reads all that is ready now, without waiting.
void drain(Process& process);

// Reads what is available for up to `for_how_long`.
void pump(Process& process, Millis for_how_long);

// Reads until out contains needle; false after the timeout.
bool wait_for_output(Process& process, std::string_view needle, Millis timeout = PATIENCE);

// Writes text to the program's input. A program that has gone is no failure:
// the harness ignores SIGPIPE, so the write just stops.
void type(Process& process, std::string_view text);
void close_input(Process& process);

// Waits for the process to end, reading its output meanwhile.
std::optional<int> wait_exit(Process& process, Millis timeout = PATIENCE);

void send_signal(Process& process, int signal);
