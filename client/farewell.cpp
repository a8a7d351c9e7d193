#include "client/farewell.hpp"

#include "client/datagram.hpp"
#include "protocol/room_wire.hpp"
#include "protocol/seal.hpp"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace {

// Read by the signal handlers: the datagram is whole whenever `armed` is set.
char leave[SEAL_SIZE];
char wire[ROOM_MTU];  // the leave as it goes: itself, or its record in the session
std::size_t wire_size;
int leave_socket = -1;
bool kept;  // a leave is kept for refreshing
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
    std::memcpy(leave, datagram, sizeof leave);
    leave_socket = socket;
    kept = true;
    farewell_refresh();
}

void farewell_refresh()
{
    if (!kept) return;
    armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    kept = false;  // sealing sends a record, which would refresh again
    wire_size = datagram_for_later(leave, sizeof leave, wire);
    kept = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    armed = wire_size > 0 ? 1 : 0;
}

void farewell_send()
{
    if (armed == 0) return;
    armed = 0;
    kept = false;
    // A goodbye that cannot go now is not waited for: the server frees a
    // silent or closed port in time anyway.
    send(leave_socket, wire, wire_size, MSG_DONTWAIT | MSG_NOSIGNAL);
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
