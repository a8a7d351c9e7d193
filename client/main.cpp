// The chat client: logs in under a username, then sends every typed line to
// the server and shows every line that arrives, in one loop.
#include "client/chat_loop.hpp"
#include "client/datagram.hpp"
#include "client/farewell.hpp"
#include "client/own_log.hpp"
#include "client/terminal.hpp"
#include "protocol/answers.hpp"
#include "protocol/edition.hpp"
#include "protocol/protocol.hpp"
#include "startup/command_line.hpp"
#include "startup/descriptors.hpp"
#include "startup/failure.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace {

constexpr Program CLIENT{"client", EDITION,
                         "Takes part in a chat over UDP through the server at ip (an address or a\n"
                         "host name) and port: sends each line typed, prints each line of the others.\n",
                         true};

// A username given on the command line meets the prompt's checks: one line,
// and no longer than the login holds. Returns the reason it is refused, or nullptr.
const char* refused_username(std::string_view name)
{
    if (name.find('\n') != std::string_view::npos) return "a username is one line";
    if (name.size() > USERNAME_SIZE - 1) return "a username takes at most 49 bytes";
    if (action_name(name)) return "a username cannot start with \"* \", which marks an action";
    return nullptr;
}

struct Connected {
    int socket;              // -1 when no address would do
    const Endpoint* server;  // the address it is connected to
    const char* failed;      // else the step that failed for the last address
    int error;               // and why
};

// A socket connected to the first of the server's addresses that this host
// has a way to. Connected, the socket takes datagrams from the server alone,
// and every datagram it sends goes to the server.
Connected connect_to_first(const Endpoints& server)
{
    Connected result{-1, nullptr, "[-] socket error", EADDRNOTAVAIL};
    for (std::size_t i = 0; i < server.count; ++i) {
        const Address& address = server.list[i].address;
        const int socket = ::socket(address.any.sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            result = {-1, nullptr, "[-] socket error", errno};
            continue;
        }
        if (connect(socket, &address.any, address_size(address)) == 0) return {socket, &server.list[i], nullptr, 0};
        result = {-1, nullptr, "[-] connect error", errno};
        close(socket);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    // Said where standard error is still open; a program started without it
    // and without /dev/null has no way to say anything.
    if (const int error = open_standard_descriptors(); error != 0) {
        return startup_failure("[-] cannot open /dev/null for a closed standard descriptor", error);
    }
    // Like any filter, the client ends when the reader of its output has gone,
    // even when started with SIGPIPE ignored. A log at the file-size limit
    // fails its write alone; the chat goes on.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_IGN);

    Endpoints server;
    Options options;
    if (const std::optional<int> status = parse_command_line(argc, argv, CLIENT, &server, &options)) return *status;
    if (options.username != nullptr) {
        if (const char* reason = refused_username(options.username)) {
            std::fprintf(stderr, "%s: %s: '%s'\n", argv[0], reason, options.username);
            return EXIT_USAGE;
        }
    }

    // A log that cannot be kept is a wrong command line, said before anything
    // is sent: a path mistyped would otherwise lose the whole chat's log.
    OwnLog log{-1, nullptr, 0, 0};
    if (options.log_path != nullptr) {
        if (const char* reason = own_log_open(&log, options.log_path)) {
            std::fprintf(stderr, "%s: the log '%s' cannot be written: %s\n", argv[0], options.log_path, reason);
            return EXIT_USAGE;
        }
    }

    const Connected connected = connect_to_first(server);
    if (connected.socket < 0) return startup_failure(connected.failed, connected.error);
    receive_setup(connected.socket);
    if (options.keyed) {
        if (const char* reason = keyed_start(options.key.bytes)) {
            std::fprintf(stderr, "[-] the room's session cannot start: %s\n", reason);
            return EXIT_FAILED;
        }
    }

    // At a terminal the client edits lines itself, so arriving lines never break the one being typed.
    const bool editing = terminal_start();
    if (!editing) farewell_on_ending_signals();
    const int status = run_chat_loop(connected.socket, *connected.server, editing, options, log);
    farewell_send();
    return status;
}
