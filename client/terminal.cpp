#include "client/terminal.hpp"

#include "client/farewell.hpp"

#include "protocol/charset.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Bracketed paste: the terminal marks a pasted block, so that its line ends
// and controls are known for what they are.
constexpr std::string_view PASTE_ON = "\033[?2004h";
constexpr std::string_view PASTE_OFF = "\033[?2004l";

termios found;  // the mode as the client found it

// The terminal's charset: what is written is converted from UTF-8 to it, and
// what is typed from it, when it is not UTF-8.
Charset charset;
termios chat;  // the mode while chatting

// What leaving writes, read by the signal handlers: set while they are held off.
struct Leaving {
    char bytes[64];
    std::size_t length;
};

Leaving leaving;

// At a terminal, output goes through a description of the client's own that
// never blocks (the shell's is left as it was); what the terminal has not
// taken waits here, in order. Room for far more than the redraws of keys
// typed while it is stopped: the lines that arrive meanwhile wait above.
int output = STDOUT_FILENO;
constexpr std::size_t WAITING_SIZE = 4 << 20;
char waiting[WAITING_SIZE];
std::size_t waiting_length = 0;
bool waiting_overflowed = false;

// Signals the loop acts on: a byte each on this pipe.
int wake[2] = {-1, -1};

// Set by the stop handler, so that the continue knows the line was left.
volatile sig_atomic_t stopped_here = 0;

constexpr char RESIZED = 'w';
constexpr char RESUMED = 'r';
constexpr char CONTINUED = 'c';

// The signals that end a process from outside: they restore the terminal at
// once, since the loop may be waiting in a write.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The whole of bytes, written by a signal handler as by anyone else.
void write_fully(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(descriptor, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Writes what it can of bytes now; returns the bytes taken.
std::size_t write_now(std::string_view bytes)
{
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        const ssize_t n = write(output, bytes.data() + taken, bytes.size() - taken);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        taken += static_cast<std::size_t>(n);
    }
    return taken;
}

void put_out(std::string_view bytes)
{
    if (output == STDOUT_FILENO) {
        write_fully(STDOUT_FILENO, bytes);
        return;
    }
    if (waiting_length == 0) bytes.remove_prefix(write_now(bytes));
    if (bytes.empty()) return;
    if (waiting_length + bytes.size() > sizeof waiting) {
        waiting_overflowed = true;
        return;
    }
    std::memcpy(waiting + waiting_length, bytes.data(), bytes.size());
    waiting_length += bytes.size();
}

// Async-signal-safe: the cursor to a fresh line, the colours and the mode as found.
void leave_terminal()
{
    const int saved = errno;
    // What still waits goes first, so that the screen ends as drawn.
    write_fully(STDOUT_FILENO, {waiting, waiting_length});
    waiting_length = 0;
    write_fully(STDOUT_FILENO, {leaving.bytes, leaving.length});
    // An edition that styles the username may be leaving in its style.
    if (!RULES.name_style.empty()) write_fully(STDOUT_FILENO, SGR_RESET);
    write_fully(STDOUT_FILENO, PASTE_OFF);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
    errno = saved;
}

void notify(char what)
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(wake[1], &what, 1);
    errno = saved;
}

void on_ending_signal(int signal)
{
    farewell_send();
    leave_terminal();
    // Then end as the signal would have ended the process.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void on_stop(int)
{
    leave_terminal();
    stopped_here = 1;
    ::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void on_continue(int)
{
    notify(stopped_here != 0 ? RESUMED : CONTINUED);
    stopped_here = 0;
}

void on_resize(int) { notify(RESIZED); }

// The signals whose handlers read `leaving` or `stopped_here`.
sigset_t leaving_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    for (const int ending : ENDING_SIGNALS) sigaddset(&set, ending);
    return set;
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    // The handlers that read `leaving` never interrupt each other.
    action.sa_mask = leaving_signals();
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void enter_chat_mode()
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &chat);
    write_fully(STDOUT_FILENO, PASTE_ON);
}

}  // namespace

void terminal_write(std::string_view bytes)
{
    if (!charset.converting) {
        put_out(bytes);
        return;
    }
    // Converted in pieces as large as a redraw, so that each redraw is one write.
    static char converted[1 << 18];
    constexpr std::size_t PIECE = sizeof converted - 16;
    while (!bytes.empty()) {
        std::size_t piece = bytes.size() < PIECE ? bytes.size() : PIECE;
        while (piece < bytes.size() && piece > 0 && utf8_continuation(static_cast<unsigned char>(bytes[piece])))
            --piece;
        put_out({converted, charset_to_terminal(&charset, bytes.substr(0, piece), converted, sizeof converted)});
        bytes.remove_prefix(piece);
    }
}

bool terminal_start()
{
    // A terminal that cannot move its cursor shows escape sequences as garbage.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || dumb_terminal()) return false;
    if (tcgetattr(STDIN_FILENO, &found) != 0) return false;
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    charset_from_locale(&charset);
    chat = found;
    chat.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN | ISIG));
    // Carriage returns as typed, so that a pasted CR LF is one line end.
    // Ctrl-S and Ctrl-Q are keys, not flow control: a Ctrl-S pressed by
    // habit would stop the output, and the client with it.
    chat.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | IXOFF));
    chat.c_cc[VMIN] = 1;
    chat.c_cc[VTIME] = 0;
    std::atexit(leave_terminal);
    for (const int signal : ENDING_SIGNALS) handle(signal, on_ending_signal);
    handle(SIGTSTP, on_stop);
    handle(SIGCONT, on_continue);
    handle(SIGWINCH, on_resize);
    enter_chat_mode();
    const int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) output = own;
    return true;
}

void terminal_set_leaving(std::string_view bytes)
{
    const sigset_t held = leaving_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    leaving.length = bytes.copy(leaving.bytes, sizeof leaving.bytes);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

int terminal_columns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

int terminal_rows()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 24;
    return size.ws_row;
}

int terminal_signals() { return wake[0]; }

bool terminal_output_waits() { return waiting_length > 0; }

int terminal_output() { return waiting_length > 0 ? output : -1; }

bool terminal_output_ready()
{
    const std::size_t taken = write_now({waiting, waiting_length});
    std::memmove(waiting, waiting + taken, waiting_length - taken);
    waiting_length -= taken;
    if (waiting_length > 0 || !waiting_overflowed) return false;
    waiting_overflowed = false;
    return true;
}

TerminalSignals terminal_take_signals()
{
    TerminalSignals taken{};
    char bytes[16];
    for (ssize_t n; wake[0] >= 0 && (n = read(wake[0], bytes, sizeof bytes)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            taken.resized = taken.resized || bytes[i] == RESIZED;
            taken.resumed = taken.resumed || bytes[i] == RESUMED;
            taken.continued = taken.continued || bytes[i] == CONTINUED;
        }
    }
    return taken;
}

void terminal_resume()
{
    enter_chat_mode();
    handle(SIGTSTP, on_stop);
}

void terminal_raise(int signal)
{
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        kill(0, signal);
    } else {
        raise(signal);
    }
}

Read terminal_read(unsigned char* buffer, std::size_t size, std::size_t* length)
{
    // Typed in another charset, what is read becomes UTF-8, at most four bytes
    // a byte (and a little for the converter's state): as many bytes are read
    // as the buffer can take converted, however small it is.
    char typed[1024];
    const std::size_t convertible = (size > 32 ? size - 32 : size) / 4;
    const std::size_t most = convertible == 0 ? 1 : convertible < sizeof typed ? convertible : sizeof typed;
    const ssize_t n = charset.converting ? read(STDIN_FILENO, typed, most) : read(STDIN_FILENO, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Read::nothing;
    if (n <= 0) return Read::ended;
    *length = charset.converting ? charset_from_terminal(&charset, {typed, static_cast<std::size_t>(n)},
                                                         reinterpret_cast<char*>(buffer), size)
                                 : static_cast<std::size_t>(n);
    return Read::bytes;
}
