// The relay server: registers each new sender under the text of its first
// datagram and relays every later datagram to all other participants.
#include "protocol/address.hpp"
#include "protocol/datagram.hpp"
#include "protocol/descriptors.hpp"
#include "protocol/edition.hpp"
#include "protocol/failure.hpp"
#include "server/console.hpp"
#include "server/dispatch.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

// Whether to receive now. An interrupted wait is restarted; any other failure
// is reported, and the receive that follows waits in its place.
bool wait_readable(int socket)
{
    pollfd wait{socket, POLLIN, 0};
    const int ready = poll(&wait, 1, -1);
    if (ready >= 0) return wait.revents != 0;
    if (errno == EINTR) return false;
    // Named after the wait this loop once used; scripts that watch the server's
    // standard error know it by these words.
    std::perror("select error");
    return true;
}

[[noreturn]] void serve(int socket)
{
    char buffer[MESSAGE_SIZE];
    sockaddr_in source{};
    for (;;) {
        if (!wait_readable(socket)) continue;
        if (receive_datagram(socket, buffer, sizeof buffer, &source) < 0) {
            print_receive_failure();
            continue;
        }
        dispatch_datagram(socket, source, buffer, sizeof buffer);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!open_standard_descriptors()) return EXIT_FAILED;
    // A console reader that has gone, or a log at the file-size limit, fails
    // that write alone; the relay goes on.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    Endpoint endpoint;
    if (!parse_command_line(argc, argv, &endpoint)) return EXIT_USAGE;

    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket < 0) return startup_failure("[-] socket error");
    if (bind(socket, reinterpret_cast<const sockaddr*>(&endpoint.address), sizeof endpoint.address) < 0) {
        return startup_failure("[-] bind error");
    }

    console_start();
    if constexpr (EDITION == Edition::styled) {
        print_banner(argv[1], endpoint.port);
    } else {
        print_table_listing();
    }
    tzset();  // read the time zone once, not at every delivery
    serve(socket);
}
