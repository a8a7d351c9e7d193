#include "server/console.hpp"

#include "server/client_table.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr auto ECHO_MARKER_TEXT = join(SGR_CYAN, "[ i ] ");
constexpr std::string_view ECHO_MARKER = ECHO_MARKER_TEXT;

// Room for the echo lines of one message to every other participant, and the
// line that tells of missed output.
constexpr std::size_t NOTICE_SIZE = 96;
constexpr std::size_t OUTPUT_SIZE = MAX_CLIENTS * (ECHO_MARKER.size() + MESSAGE_SIZE) + NOTICE_SIZE;

struct Output {
    int fd = STDOUT_FILENO;  // standard output, or a non-blocking open of it
    bool socket = false;     // standard output is a socket: sent without waiting
    char text[OUTPUT_SIZE];  // printed since the last flush, or what that flush left
    std::size_t length = 0;
    bool left_over = false;    // text is what standard output did not take at the last flush
    unsigned long missed = 0;  // lines not shown since standard output last took output
};

Output output;

// Bytes of text that standard output takes now, without waiting.
std::size_t write_now(const char* text, std::size_t length)
{
    for (;;) {
        const ssize_t n =
            output.socket ? send(output.fd, text, length, MSG_DONTWAIT | MSG_NOSIGNAL) : write(output.fd, text, length);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;  // full, stopped, or gone: nothing taken
    }
}

void write_out()
{
    const std::size_t taken = write_now(output.text, output.length);
    output.length -= taken;
    std::memmove(output.text, output.text + taken, output.length);
    output.left_over = output.length > 0;
}

// Adds the pieces, `lines` lines of output, to what the next flush writes; they
// are missed when standard output has not yet taken what it was given before.
void put(std::initializer_list<std::string_view> pieces, unsigned long lines)
{
    if (output.left_over) write_out();
    std::size_t size = 0;
    for (const std::string_view piece : pieces) size += piece.size();
    if (output.left_over || output.length + size + NOTICE_SIZE > sizeof output.text) {
        output.missed += lines;
        return;
    }
    if (output.missed > 0) {
        output.length += static_cast<std::size_t>(
            std::snprintf(output.text + output.length, NOTICE_SIZE,
                          "[-] %lu lines not shown: the console was not taking output\n", output.missed));
        output.missed = 0;
    }
    for (const std::string_view piece : pieces) {
        piece.copy(output.text + output.length, piece.size());
        output.length += piece.size();
    }
}

}  // namespace

void console_start()
{
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0) return;
    output.socket = S_ISSOCK(status.st_mode);
    // A pipe or a terminal can be full or stopped. A description of our own
    // may be made non-blocking without touching the one shared with the shell.
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        const int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) output.fd = own;
    }
}

void console_flush()
{
    if (output.length > 0) write_out();
}

void print_table_listing()
{
    char field[32];
    for (const ClientRecord& slot : clients) {
        const int length = std::snprintf(field, sizeof field, "%u%u;", static_cast<unsigned>(slot.addr.sin_port),
                                         static_cast<unsigned>(slot.addr.sin_addr.s_addr));
        put({{field, static_cast<std::size_t>(length)}}, 0);
    }
    console_flush();
}

void print_banner(const char* address_text, int port)
{
    char port_text[16];
    const int length = std::snprintf(port_text, sizeof port_text, "%d", port);
    put({SGR_BOLD_BRIGHT_GREEN,
         "SERVER STARTED ON ",
         SGR_BOLD_BRIGHT_YELLOW,
         "IP ",
         SGR_BOLD_BRIGHT_WHITE,
         address_text,
         " ",
         SGR_BOLD_BRIGHT_YELLOW,
         "PORT ",
         SGR_BOLD_BRIGHT_WHITE,
         {port_text, static_cast<std::size_t>(length)},
         SGR_RESET,
         "\n"},
        1);
    console_flush();
}

void print_echo(std::string_view line) { put({ECHO_MARKER, line.substr(0, MESSAGE_SIZE - 1), "\n"}, 1); }

void print_receive_failure()
{
    // "receving" as the server has always printed it; scripts that watch its
    // output match these exact bytes.
    put({"error receving from client\n"}, 1);
    console_flush();
}

void print_log_failure(const char* log_name, const char* cause)
{
    std::fprintf(stderr, "[-] %s: lines are not logged: %s\n", log_name, cause);
}

void print_share_report(const sockaddr_in& participant, std::uint64_t dropped)
{
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &participant.sin_addr, address, sizeof address);
    std::fprintf(stderr, "[-] %s:%u sent %llu datagrams beyond its share; they were not relayed\n", address,
                 static_cast<unsigned>(ntohs(participant.sin_port)), static_cast<unsigned long long>(dropped));
}
