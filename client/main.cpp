// The chat client: logs in under a username, then sends every typed line to
// the server and shows every line that arrives, in one loop.
#include "client/chat_loop.hpp"
#include "client/terminal.hpp"
#include "protocol/edition.hpp"
#include "startup/command_line.hpp"
#include "startup/descriptors.hpp"
#include "startup/failure.hpp"

#include <signal.h>
#include <sys/socket.h>

namespace {

constexpr Program CLIENT{"client", EDITION,
                         "Takes part in a chat over UDP through the server at ip and port: sends each\n"
                         "line typed, prints each line of the others.\n"};

}  // namespace

int main(int argc, char** argv)
{
    // Said where standard error is still open; a program started without it
    // and without /dev/null has no way to say anything.
    if (const int error = open_standard_descriptors(); error != 0) {
        return startup_failure("[-] cannot open /dev/null for a closed standard descriptor", error);
    }
    // Like any filter, the client ends when the reader of its output has gone,
    // even when started with SIGPIPE ignored.
    signal(SIGPIPE, SIG_DFL);

    Endpoint server;
    if (const std::optional<int> status = parse_command_line(argc, argv, CLIENT, &server)) return *status;

    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return startup_failure("[-] socket error");
    // Connected, the socket takes datagrams from the server alone, and every
    // datagram it sends goes to the server.
    if (connect(socket, reinterpret_cast<const sockaddr*>(&server.address), sizeof server.address) < 0) {
        return startup_failure("[-] connect error");
    }

    // At a terminal the client edits lines itself, so arriving lines never break the one being typed.
    const bool editing = terminal_start();
    return run_chat_loop(socket, server, editing);
}
