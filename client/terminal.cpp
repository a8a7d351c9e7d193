#include "client/terminal.hpp"

#include "protocol/edition.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

pthread_mutex_t output = PTHREAD_MUTEX_INITIALIZER;

bool at_terminal = false;
termios found;  // the mode as the client found it
termios chat;   // the mode while chatting

// What leaving writes, read by signal handlers: set whole while they are held off.
struct Leaving {
    char bytes[64];
    std::size_t length;
};

Leaving leaving;

// Signals that wake the key reader: a byte each on this pipe.
int wake[2] = {-1, -1};

// The signals that end a process at the terminal's keys or from outside.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The whole of bytes, written by a signal handler as by anyone else.
void write_fully(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Async-signal-safe: the cursor to a fresh line, the colours and the mode as found.
void leave_terminal()
{
    write_fully({leaving.bytes, leaving.length});
    if constexpr (EDITION == Edition::styled) write_fully(SGR_RESET);
    write_fully(PASTE_OFF);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
}

void enter_chat_mode()
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &chat);
    write_fully(PASTE_ON);
}

void on_ending_signal(int signal)
{
    leave_terminal();
    // Then end as the signal would have ended the process.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// What woke the key reader: a byte on the pipe.
constexpr char RESIZED = 'w';
constexpr char RESUMED = 'c';

void notify(char what)
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(wake[1], &what, 1);
    errno = saved;
}

void on_stop(int)
{
    leave_terminal();
    ::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void on_continue(int);

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The handlers that read or write `leaving` never interrupt each other.
    sigaddset(&action.sa_mask, SIGTSTP);
    sigaddset(&action.sa_mask, SIGCONT);
    for (const int ending : ENDING_SIGNALS) sigaddset(&action.sa_mask, ending);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void on_continue(int)
{
    enter_chat_mode();
    handle(SIGTSTP, on_stop);
    notify(RESUMED);
}

void on_resize(int) { notify(RESIZED); }

// Holds off the signals whose handlers read `leaving`, in this thread.
struct HeldSignals {
    sigset_t before;
    HeldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGTSTP);
        sigaddset(&held, SIGCONT);
        for (const int ending : ENDING_SIGNALS) sigaddset(&held, ending);
        pthread_sigmask(SIG_BLOCK, &held, &before);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
};

}  // namespace

void terminal_write(std::string_view bytes)
{
    pthread_mutex_lock(&output);
    write_fully(bytes);
    pthread_mutex_unlock(&output);
}

void terminal_write_last(std::string_view bytes)
{
    pthread_mutex_lock(&output);  // held to the end
    write_fully(bytes);
}

bool terminal_start()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &found) != 0) return false;
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    chat = found;
    chat.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    // Carriage returns as typed, so that a pasted CR LF is one line end.
    chat.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    chat.c_cc[VMIN] = 1;
    chat.c_cc[VTIME] = 0;
    at_terminal = true;
    std::atexit(leave_terminal);
    for (const int signal : ENDING_SIGNALS) handle(signal, on_ending_signal);
    handle(SIGTSTP, on_stop);
    handle(SIGCONT, on_continue);
    handle(SIGWINCH, on_resize);
    enter_chat_mode();
    return true;
}

void terminal_set_leaving(std::string_view bytes)
{
    const HeldSignals held;
    leaving.length = bytes.copy(leaving.bytes, sizeof leaving.bytes);
}

int terminal_columns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

Input terminal_read(unsigned char* buffer, std::size_t size, int timeout_ms, std::size_t* length)
{
    for (;;) {
        pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int ready = poll(wait, at_terminal ? 2 : 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Input::idle;
        if (ready > 0 && (wait[1].revents & POLLIN) != 0) {
            char woken[16];
            bool resumed = false;
            for (ssize_t n; (n = read(wake[0], woken, sizeof woken)) > 0;) {
                resumed = resumed || std::memchr(woken, RESUMED, static_cast<std::size_t>(n)) != nullptr;
            }
            return resumed ? Input::resumed : Input::resized;
        }
        const ssize_t n = read(STDIN_FILENO, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Input::ended;
        *length = static_cast<std::size_t>(n);
        return Input::bytes;
    }
}
