#include "client/farewell.hpp"

#include "protocol/seal.hpp"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace {

// Read by the signal handlers: the datagram is whole whenever `armed` is set.
char leave[SEAL_SIZE];
int leave_socket = -1;
volatile sig_atomic_t armed = 0;

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_ending_signal(int signal)
{
    farewell_send();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void farewell_arm(int socket, const char* datagram)
{
    armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(leave, datagram, sizeof leave);
    leave_socket = socket;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    armed = 1;
}

void farewell_send()
{
    if (armed == 0) return;
    armed = 0;
    // A goodbye that cannot go now is not waited for: the server frees a
    // silent or closed port in time anyway.
    send(leave_socket, leave, sizeof leave, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void farewell_on_ending_signals()
{
    for (const int signal : ENDING_SIGNALS) {
        struct sigaction found {};
        if (sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}
