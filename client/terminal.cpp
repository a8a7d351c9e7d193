#include "client/terminal.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

termios found;  // the mode as the client found it
termios chat;   // the mode while chatting

// The signals that end or stop a process at the terminal's keys or from outside.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_mode() { tcsetattr(STDIN_FILENO, TCSADRAIN, &found); }

void on_ending_signal(int signal)
{
    restore_mode();
    // Then end as the signal would have ended the process.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void on_stop(int)
{
    restore_mode();
    ::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void on_continue(int)
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &chat);
    ::signal(SIGTSTP, on_stop);
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

bool terminal_enter_chat_mode()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &found) != 0) return false;
    chat = found;
    chat.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    chat.c_cc[VMIN] = 1;
    chat.c_cc[VTIME] = 0;
    std::atexit(restore_mode);
    for (const int signal : ENDING_SIGNALS) handle(signal, on_ending_signal);
    handle(SIGTSTP, on_stop);
    handle(SIGCONT, on_continue);
    return tcsetattr(STDIN_FILENO, TCSADRAIN, &chat) == 0;
}

int terminal_columns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}
