#include "server/console.hpp"

#include "protocol/charset.hpp"
#include "protocol/text.hpp"
#include "server/room_sessions.hpp"
#include "startup/journal.hpp"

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

// A line of the roster at most: a slot's name and counts.
constexpr std::size_t ROSTER_LINE_SIZE = NAME_SIZE + 128;

// The longest piece put: a report line, or an echoed line.
constexpr std::size_t PIECE_SIZE = ROSTER_LINE_SIZE > MESSAGE_SIZE ? ROSTER_LINE_SIZE : MESSAGE_SIZE;

// One console stream, written without waiting.
struct Output {
    int fd;
    bool socket;             // a socket: sent without waiting
    bool terminal;           // a terminal: text in the terminal's charset
    bool journal;            // the journal: each line starts with its priority
    bool colour;             // a terminal that takes colours: else they are left out
    bool line_start;         // the next byte put starts a line
    char text[OUTPUT_SIZE];  // printed since the last flush, or what that flush left
    std::size_t length;
    bool left_over;        // text is what the stream did not take at the last flush
    unsigned long missed;  // lines not shown since the stream last took output
};

Output out{STDOUT_FILENO, false, false, false, false, true, {}, 0, false, 0};
Output err{STDERR_FILENO, false, false, false, false, true, {}, 0, false, 0};

// The locale's charset, for what reaches a terminal: the log and the wire stay UTF-8.
Charset charset;

// Bytes of text that the stream takes now, without waiting.
std::size_t write_now(const Output& o, const char* text, std::size_t length)
{
    for (;;) {
        const ssize_t n = o.socket ? send(o.fd, text, length, MSG_DONTWAIT | MSG_NOSIGNAL) : write(o.fd, text, length);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;  // full, stopped, or gone: nothing taken
    }
}

void write_out(Output* o)
{
    const std::size_t taken = write_now(*o, o->text, o->length);
    o->length -= taken;
    std::memmove(o->text, o->text + taken, o->length);
    o->left_over = o->length > 0;
}

void put_priority(Output* o, Priority priority)
{
    if (!o->journal || !o->line_start) return;
    const char prefix[] = {'<', static_cast<char>(priority), '>'};
    std::memcpy(o->text + o->length, prefix, sizeof prefix);
    o->length += sizeof prefix;
}

// Room for a line's priority on the journal.
constexpr std::size_t PRIORITY_SIZE = 3;

// Adds the pieces, `lines` lines of output of one priority, to what the next
// flush of the stream writes; they are missed when it has not yet taken what
// it was given before.
void put(Output* o, Priority priority, std::initializer_list<std::string_view> pieces, unsigned long lines)
{
    if (o->left_over) write_out(o);
    std::size_t size = 0;
    for (const std::string_view piece : pieces) size += piece.size();
    if (o->left_over || o->length + size + NOTICE_SIZE + 2 * PRIORITY_SIZE > sizeof o->text) {
        o->missed += lines;
        return;
    }
    if (o->missed > 0) {
        put_priority(o, Priority::warning);
        const int n = std::snprintf(o->text + o->length, NOTICE_SIZE,
                                    "[-] %lu lines not shown: the console was not taking output\n", o->missed);
        o->length += printed(o->text + o->length, NOTICE_SIZE, n).size();
        o->missed = 0;
        o->line_start = true;
    }
    if (size == 0) return;
    put_priority(o, priority);
    const std::size_t start = o->length;
    for (std::string_view piece : pieces) {
        // Colours only to a terminal that takes them; then, at a terminal,
        // the terminal's charset.
        char plain[PIECE_SIZE];
        if (!o->colour) piece = {plain, copy_without_colours(piece.substr(0, sizeof plain), plain)};
        if (o->terminal) {
            o->length += charset_to_terminal(&charset, piece, o->text + o->length, sizeof o->text - o->length);
        } else {
            piece.copy(o->text + o->length, piece.size());
            o->length += piece.size();
        }
    }
    if (o->length > start) o->line_start = o->text[o->length - 1] == '\n';
}

void flush(Output* o)
{
    if (o->length > 0) write_out(o);
}

// A formatted line on standard error, written at once as far as it goes.
template <typename... Arguments>
void report(Priority priority, const char* format, Arguments... arguments)
{
    char line[ROSTER_LINE_SIZE];
    const int n = std::snprintf(line, sizeof line, format, arguments...);
    put(&err, priority, {printed(line, sizeof line, n)}, 1);
}

// A pipe or a terminal can be full or stopped. A description of our own may be
// made non-blocking without touching the one shared with the shell.
void set_up(Output* o, const char* reopen)
{
    struct stat status {};
    if (fstat(o->fd, &status) != 0) return;
    o->socket = S_ISSOCK(status.st_mode);
    o->terminal = isatty(o->fd) != 0;
    o->journal = is_journal_stream(o->fd);
    o->colour = colours_wanted(o->terminal);
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        const int own = open(reopen, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) o->fd = own;
    }
}

}  // namespace

void console_start()
{
    charset_from_locale(&charset);
    set_up(&out, "/proc/self/fd/1");
    set_up(&err, "/proc/self/fd/2");
}

void console_flush() { flush(&out); }

bool console_owes_output() { return out.left_over || out.missed > 0 || err.left_over || err.missed > 0; }

void console_retry()
{
    for (Output* o : {&out, &err}) {
        // The line that tells of missed lines goes with whatever comes next: here, nothing.
        put(o, Priority::info, {}, 0);
        flush(o);
    }
}

void print_table_listing(const ClientRecord* table, std::size_t count)
{
    char field[32];
    for (std::size_t i = 0; i < count; ++i) {
        // Each slot's port and IPv4 address as the numbers they are in the
        // record (zero for a free one); the address of an IPv6 slot as its
        // last 32 bits, which are an IPv4 participant's own when mapped.
        const Address& a = table[i].addr;
        const unsigned port = a.any.sa_family == AF_INET6 ? a.v6.sin6_port : a.v4.sin_port;
        const int length =
            std::snprintf(field, sizeof field, "%u%u;", port, static_cast<unsigned>(ipv4_of(host_of(a)).s_addr));
        put(&out, Priority::info, {printed(field, sizeof field, length)}, 0);
    }
    // The journal takes a line at its line feed: without one the listing
    // would wait for, and join, the next.
    if (out.journal) put(&out, Priority::info, {"\n"}, 0);
    flush(&out);
}

void print_roster(const ClientRecord* table, std::size_t count, std::uint64_t skipped_deliveries)
{
    std::size_t taken = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const ClientRecord& slot = table[i];
        if (is_free(slot)) continue;
        ++taken;
        char address[ADDRESS_TEXT_SIZE];
        address_text(slot.addr, address, sizeof address);
        char other[ADDRESS_TEXT_SIZE + 32] = "";
        if (slot.check == Check::claim || slot.check == Check::move) {
            char text[ADDRESS_TEXT_SIZE];
            address_text(slot.check_address, text, sizeof text);
            std::snprintf(other, sizeof other,
                          slot.check == Check::claim ? ", its name claimed from %s" : ", moving to %s", text);
        }
        // In a room with a key, whose datagrams come in a session: all, once it has opened.
        const char* keyed = room_keyed() && room_session_open(slot.addr) ? " (keyed)" : "";
        report(Priority::info,
               "[ i ] slot %zu: %s at %s%s%s, %llu lines relayed, %llu datagrams dropped, %llu without its seal%s\n", i,
               slot.name, address, slot.proven ? "" : " (unproven)", keyed,
               static_cast<unsigned long long>(slot.relayed), static_cast<unsigned long long>(slot.dropped_in_all),
               static_cast<unsigned long long>(slot.unsealed_in_all), other);
    }
    report(Priority::info, "[ i ] %zu of %zu slots taken; %llu deliveries had no route\n", taken, count,
           static_cast<unsigned long long>(skipped_deliveries));
    flush(&err);
}

void print_banner(const char* address_text, int port)
{
    char port_text[16];
    const int length = std::snprintf(port_text, sizeof port_text, "%d", port);
    put(&out, Priority::info,
        {SGR_BOLD_BRIGHT_GREEN, "SERVER STARTED ON ", SGR_BOLD_BRIGHT_YELLOW, "IP ", SGR_BOLD_BRIGHT_WHITE,
         address_text, " ", SGR_BOLD_BRIGHT_YELLOW, "PORT ", SGR_BOLD_BRIGHT_WHITE,
         printed(port_text, sizeof port_text, length), SGR_RESET, "\n"},
        1);
    flush(&out);
}

void print_bound_name(const char* name, const Address& bound, std::size_t addresses)
{
    char address[ADDRESS_TEXT_SIZE];
    address_text(bound, address, sizeof address);
    report(Priority::info, "[ i ] %s has %zu address%s here: bound to %s%s\n", name, addresses,
           addresses == 1 ? "" : "es", address, addresses == 1 ? "" : ", the first");
    flush(&err);
}

void print_echo(std::string_view line)
{
    // On the journal the echo would copy every line of the chat into the
    // system's log: the chat log holds them.
    if (out.journal) return;
    put(&out, Priority::info, {ECHO_MARKER, line.substr(0, MESSAGE_SIZE - 1), "\n"}, 1);
}

void print_receive_failure()
{
    // "receving" as the server has always printed it; scripts that watch its
    // output match these exact bytes.
    put(&out, Priority::error, {"error receving from client\n"}, 1);
    flush(&out);
}

void print_reloaded()
{
    report(Priority::info, "%s",
           "[ i ] reloaded: the time zone is read again (the chat log is opened for each line; "
           "another address or port takes a restart)\n");
    flush(&err);
}

void print_host_addresses_unread(int error)
{
    report(Priority::warning,
           "[-] this host's addresses cannot be read (%s): datagrams claiming this server's port from "
           "other hosts are dropped\n",
           std::strerror(error));
    flush(&err);
}

void print_readiness_untold(int error)
{
    // The server serves all the same; a manager that waits for it gives up
    // after its start timeout, and this says why.
    report(Priority::warning, "[-] the service manager cannot be told that the server serves: %s\n",
           std::strerror(error));
    flush(&err);
}

void print_wait_failure(int error)
{
    // Named after the wait this loop once used; scripts that watch the
    // server's standard error know it by these words.
    report(Priority::error, "select error: %s\n", std::strerror(error));
    flush(&err);
}

void print_log_failure(const char* log_name, const char* cause)
{
    report(Priority::error, "[-] %s: lines are not logged: %s\n", log_name, cause);
    flush(&err);
}

void print_share_report(const Address& participant, std::uint64_t dropped)
{
    char address[ADDRESS_TEXT_SIZE];
    address_text(participant, address, sizeof address);
    report(Priority::warning, "[-] %s sent %llu datagrams beyond its share; they were not relayed\n", address,
           static_cast<unsigned long long>(dropped));
    flush(&err);
}

void print_unsealed_report(const Address& participant, std::uint64_t count)
{
    char address[ADDRESS_TEXT_SIZE];
    address_text(participant, address, sizeof address);
    report(Priority::warning, "[-] %llu datagrams came from %s without its session's seal; they were dropped\n",
           static_cast<unsigned long long>(count), address);
    flush(&err);
}

void print_relay_freed(const Address& participant)
{
    char address[ADDRESS_TEXT_SIZE];
    address_text(participant, address, sizeof address);
    report(Priority::warning, "[-] %s sent back this server's own lines, as a relay does: its slot is freed\n",
           address);
    flush(&err);
}
