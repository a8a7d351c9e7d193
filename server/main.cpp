// The relay server: registers each new sender under the text of its login,
// welcomes it, and relays every later line to all other participants.
#include "protocol/edition.hpp"
#include "server/checks.hpp"
#include "server/client_table.hpp"
#include "server/clock.hpp"
#include "server/console.hpp"
#include "server/dispatch.hpp"
#include "server/flood.hpp"
#include "server/loop_guard.hpp"
#include "server/outgoing.hpp"
#include "server/presence.hpp"
#include "server/readiness.hpp"
#include "server/room_sessions.hpp"
#include "server/server_socket.hpp"
#include "server/tending.hpp"
#include "startup/command_line.hpp"
#include "startup/descriptors.hpp"
#include "startup/failure.hpp"
#include "startup/journal.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

constexpr Program SERVER{"server", EDITION,
                         "Relays every line of each participant of a chat over UDP to all the others;\n"
                         "binds ip (an address or a host name) and port.\n",
                         false};

// The operator's SIGUSR1 asks for the roster; under the service, SIGHUP asks
// for a reload, as it does of Debian's daemons (elsewhere it is the hangup of
// a terminal, and ends the server as by default). Each is held off but for
// the wait, so that it always ends one and is never lost between two.
volatile sig_atomic_t roster_asked = 0;
volatile sig_atomic_t reload_asked = 0;

void on_signal(int number) { (number == SIGUSR1 ? roster_asked : reload_asked) = 1; }

sigset_t hold_operator_signals(bool reload_on_hangup)
{
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigset_t held;
    sigemptyset(&held);
    sigaction(SIGUSR1, &action, nullptr);
    sigaddset(&held, SIGUSR1);
    if (reload_on_hangup) {
        sigaction(SIGHUP, &action, nullptr);
        sigaddset(&held, SIGHUP);
    }
    sigset_t during_wait;
    sigprocmask(SIG_BLOCK, &held, &during_wait);
    sigdelset(&during_wait, SIGUSR1);
    if (reload_on_hangup) sigdelset(&during_wait, SIGHUP);
    return during_wait;
}

// What a reload can take without a restart: a new time zone, for the times
// of the lines. The chat log is opened for each line already.
void reload()
{
    tzset();
    print_reloaded();
}

// A receive or a wait that failed for another reason than a report is not
// tried again at once, so that a failure that lasts cannot spin the loop.
void rest_after_failure()
{
    const timespec rest{0, 100 * 1000000L};
    nanosleep(&rest, nullptr);
}

// Waits for the socket: datagrams (POLLIN), reports of datagrams that went
// nowhere (POLLERR), or nothing after a timeout or an interrupted wait. Any
// other failure is reported, and rested in place of the wait.
short wait_ready(int socket, int timeout_ms, const sigset_t& during_wait)
{
    pollfd wait{socket, POLLIN, 0};
    const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    const int ready = ppoll(&wait, 1, timeout_ms < 0 ? nullptr : &timeout, &during_wait);
    if (ready >= 0) return wait.revents;
    if (errno == EINTR) return 0;
    print_wait_failure(errno);
    rest_after_failure();
    return 0;
}

std::int64_t monotonic_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * SECOND_US + now.tv_nsec / 1000;
}

// Takes the reports of datagrams that went nowhere, and for every
// participant they report gone (here or while sending), frees its slot,
// telling the others, or checks it first when it is a proven session.
// Returns when the table's tending is next due, a check having begun.
std::int64_t take_delivery_reports(int socket, std::int64_t now_us)
{
    take_reports(socket);
    Address gone{};
    while (next_gone(&gone)) {
        if (ClientRecord* client = find_client(gone)) take_port_closed(socket, client, now_us);
    }
    return next_tending_us();
}

constexpr std::int64_t CONSOLE_RETRY_US = 500000;

// Milliseconds from now_us until due_us, for the wait; -1 when never.
int wait_ms(std::int64_t due_us, std::int64_t now_us)
{
    if (due_us == INT64_MAX) return -1;
    if (due_us <= now_us) return 0;
    const std::int64_t ms = (due_us - now_us + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// Under a steady stream of datagrams, or with lines queued to send, the loop
// goes on without waiting, yet after this many turns in a row it looks in
// without a timeout: the operator's signal and the console's owed output
// are taken only then.
constexpr int TURNS_BETWEEN_WAITS = 64;

// Full receives in a row before lines queued are sent again. Taking a batch
// of 64 short datagrams costs a fraction of sending 64 lines of 1,024 bytes,
// and a flood's datagrams beyond the shares cost nothing more: reading four
// batches to one sent, the relay reads a flood's onset faster than one
// sender on this host can send it.
constexpr int RECEIVES_PER_SEND = 4;

[[noreturn]] void serve(int socket)
{
    static ReceiveBatch batch;
    static FloodWatch flood;
    // Under the service standard error is the journal.
    const sigset_t during_wait = hold_operator_signals(is_journal_stream(STDERR_FILENO));
    std::int64_t tend_us = INT64_MAX;
    int turns = 0;            // in a row, since the last wait
    int receives_unsent = 0;  // full ones in a row, since the last send
    for (;;) {
        std::int64_t now_us = monotonic_us();
        if (now_us >= tend_us) tend_us = tend_table(socket, now_us);
        // A participant reported gone frees its slot before the datagrams
        // that came after the report are taken.
        if (delivery_reports_queued()) tend_us = take_delivery_reports(socket, monotonic_us());
        // A wait costs a call of its own: it is made only when nothing waits.
        int timeout_ms = 0;
        const int received = receive_batch(socket, &batch);
        const int error = errno;
        if (received > 0) {
            now_us = monotonic_us();
            const bool flooded = watch_flood(
                &flood, {batch.count, batch.overflows, batch.waiting_bytes, batch.buffer_bytes, queued_lines()},
                now_us);
            if (room_keyed()) {
                for (std::size_t i = 0; i < batch.count; ++i) {
                    room_receive(socket, batch.arrivals[i], batch.buffers[i], now_us, flooded);
                }
            } else {
                for (std::size_t i = 0; i < batch.count; ++i) {
                    dispatch_datagram(socket, batch.arrivals[i], batch.buffers[i], now_us, flooded);
                }
            }
            tend_us = next_tending_us();
        } else if (error == EAGAIN) {
            // Output the console could not take is tried again now and then.
            const std::int64_t due_us =
                console_owes_output() && now_us + CONSOLE_RETRY_US < tend_us ? now_us + CONSOLE_RETRY_US : tend_us;
            if (queued_lines() == 0) timeout_ms = wait_ms(due_us, now_us);
        } else if (report_error(error)) {
            // A report queued for a datagram that went nowhere fails the
            // receive once, and is no failure to tell of: the reports are
            // taken, and the receive tried again at once.
            tend_us = take_delivery_reports(socket, monotonic_us());
        } else {
            print_receive_failure();
            rest_after_failure();
        }
        // One call's worth of the lines queued, then the next receive, or
        // receives while they come back full: a flood's onset, every
        // flooder's burst sent to everyone, is tens of thousands of sends,
        // and the receive buffer would fill unread meanwhile, dropping
        // whatever came, a paced participant's line too. Read between
        // batches, the flood is judged by the shares instead.
        const bool more_waiting = received == static_cast<int>(RECEIVE_BATCH);
        if (queued_lines() > 0 && (!more_waiting || ++receives_unsent >= RECEIVES_PER_SEND)) {
            send_queued(socket, now_us);
            receives_unsent = 0;
        }
        if ((received > 0 || queued_lines() > 0) && ++turns < TURNS_BETWEEN_WAITS) continue;
        turns = 0;
        const short ready = wait_ready(socket, timeout_ms, during_wait);
        if (console_owes_output()) console_retry();
        if (roster_asked != 0) {
            roster_asked = 0;
            print_roster(clients, MAX_CLIENTS, skipped_deliveries());
        }
        if (reload_asked != 0) {
            reload_asked = 0;
            reload();
        }
        if ((ready & POLLERR) != 0) tend_us = take_delivery_reports(socket, monotonic_us());
    }
}

// Told once the socket is bound and the start line is out: the service
// manager counts the start done only then, and shows the status.
void tell_serving(const Endpoint& endpoint)
{
    char address[ADDRESS_TEXT_SIZE];
    address_text(endpoint.address, address, sizeof address, false);
    char state[sizeof "READY=1\nSTATUS=serving on  port 65535" + ADDRESS_TEXT_SIZE];
    std::snprintf(state, sizeof state, "READY=1\nSTATUS=serving on %s port %d", address, endpoint.port);
    if (const int error = notify_service_manager(state); error != 0) print_readiness_untold(error);
}

}  // namespace

int main(int argc, char** argv)
{
    // Said where standard error is still open; a program started without it
    // and without /dev/null has no way to say anything.
    if (const int error = open_standard_descriptors(); error != 0) {
        return startup_failure("[-] cannot open /dev/null for a closed standard descriptor", error);
    }
    // A console reader that has gone, or a log at the file-size limit, fails
    // that write alone; the relay goes on.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    Endpoints endpoints;
    Options options;
    if (const std::optional<int> status = parse_command_line(argc, argv, SERVER, &endpoints, &options)) {
        return *status;
    }
    // A name that has several addresses is served at the first.
    const Endpoint& endpoint = endpoints.list[0];

    const int family = endpoint.address.any.sa_family;
    const int socket = ::socket(family, SOCK_DGRAM, 0);
    if (socket < 0) return startup_failure("[-] socket error");
    // Bound to ::, the one socket serves IPv4 participants too, as mapped
    // addresses, whatever the system's default for new sockets.
    const int off = 0;
    if (family == AF_INET6) setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (bind(socket, &endpoint.address.any, address_size(endpoint.address)) < 0) {
        return startup_failure("[-] bind error");
    }

    server_socket_setup(socket, endpoint.address);
    if (options.keyed) {
        if (const char* reason = room_sessions_start(socket, options.key)) {
            std::fprintf(stderr, "%s[-] the room's sessions cannot start: %s\n", error_priority_prefix(), reason);
            return EXIT_FAILED;
        }
    }
    console_start();
    presence_start(monotonic_us());
    loop_guard_bind(endpoint.address, monotonic_us());
    if (endpoints.named) print_bound_name(endpoints.text, endpoint.address, endpoints.count);
    if constexpr (RULES.banner) {
        // An IPv4 address shows as it was given; any other as its standard text.
        char bound[ADDRESS_TEXT_SIZE];
        const bool as_given = family == AF_INET && !endpoints.named;
        if (!as_given) address_text(endpoint.address, bound, sizeof bound, false);
        print_banner(as_given ? endpoints.text : bound, endpoint.port);
    } else {
        print_table_listing(clients, MAX_CLIENTS);
    }
    tzset();  // read the time zone once, not at every delivery
    tell_serving(endpoint);
    serve(socket);
}
