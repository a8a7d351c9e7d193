#include "client/sender.hpp"

#include "client/console_input.hpp"
#include "client/datagram.hpp"
#include "client/line_splitter.hpp"
#include "client/screen.hpp"
#include "protocol/edition.hpp"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view QUIT = "quit";

// A burst (a paste, a piped file) goes out at a pace the server and the
// others can take: the first datagrams at once, the rest at a steady rate.
// No one typing comes near it.
constexpr long BURST = 32;
constexpr long INTERVAL_NS = 1000000000 / 500;  // 500 datagrams a second

long monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

// Waits, when needed, until the next datagram may go: the time at which all
// that was sent would have gone at the steady rate may run at most a burst
// ahead of now.
void pace()
{
    static long due_ns = 0;
    const long now = monotonic_ns();
    if (due_ns < now) due_ns = now;
    const long release = due_ns - (BURST - 1) * INTERVAL_NS;
    if (release > now) {
        const timespec at{release / 1000000000L, release % 1000000000L};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    due_ns += INTERVAL_NS;
}

void send_piece(int socket, std::string_view text)
{
    pace();
    char datagram[MESSAGE_SIZE];
    std::memset(datagram, 0, sizeof datagram);
    text.copy(datagram, text.size());
    // A lost datagram is not reported: the protocol has no acknowledgement.
    send_datagram(socket, datagram, sizeof datagram);
}

}  // namespace

void* send_message(void* arguments)
{
    const SenderArguments sender = *static_cast<const SenderArguments*>(arguments);
    static LineSplitter line;
    splitter_start(&line, sender.room);
    for (;;) {
        const int byte = console_next_byte();
        if (byte == END_OF_INPUT && line.length == 0 && !line.continued) end_session();
        if (byte == END_OF_INPUT || byte == '\n') {
            const std::string_view rest = splitter_rest(&line);
            if (EDITION == Edition::styled && !line.continued && rest == QUIT) end_session();
            send_piece(sender.socket, rest);
            if (byte == END_OF_INPUT) end_session();
            splitter_next_line(&line);
            continue;
        }
        const std::size_t piece = splitter_add(&line, static_cast<char>(byte));
        if (piece > 0) {
            send_piece(sender.socket, {line.text, piece});
            splitter_sent(&line, piece);
        }
    }
}
