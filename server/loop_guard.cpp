#include "server/loop_guard.hpp"

#include "protocol/protocol.hpp"
#include "protocol/text.hpp"
#include "server/console.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace {

Address bound_address;

// The addresses of this host, read when a datagram claims the server's port
// from an address not among them, at most once a second.
constexpr std::int64_t HOST_ADDRESSES_FRESH_US = 1000000;
constexpr std::size_t HOST_ADDRESSES = 64;

struct HostAddresses {
    in6_addr list[HOST_ADDRESSES];  // an IPv4 one mapped
    std::size_t count;
    bool complete;  // every address fitted, and the last read succeeded
    std::int64_t read_us;
    bool ever_read;
    bool failure_said;  // that they cannot be read, said once
};

HostAddresses host;

void read_host_addresses(std::int64_t now_us)
{
    host.read_us = now_us;
    host.ever_read = true;
    host.count = 0;
    host.complete = false;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        // A sandbox without netlink sockets, for one: the operator is told
        // once what the guard then drops.
        if (!host.failure_said) print_host_addresses_unread(errno);
        host.failure_said = true;
        return;
    }
    host.complete = true;
    for (const ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) continue;
        const sa_family_t family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        if (host.count == HOST_ADDRESSES) {
            host.complete = false;
            break;
        }
        Address address{};
        std::memcpy(&address, a->ifa_addr, family == AF_INET6 ? sizeof address.v6 : sizeof address.v4);
        host.list[host.count++] = host_of(address);
    }
    freeifaddrs(all);
}

bool among_host_addresses(const Address& address)
{
    const in6_addr wanted = host_of(address);
    for (std::size_t i = 0; i < host.count; ++i) {
        if (std::memcmp(&host.list[i], &wanted, sizeof wanted) == 0) return true;
    }
    return false;
}

// Whether address is one of this host's. The whole loopback network is;
// when the addresses cannot be read, every address is taken as the host's,
// so that the guard fails closed: a datagram it cannot clear is dropped.
bool local_to_this_host(const Address& address, std::int64_t now_us)
{
    if (on_loopback(address)) return true;
    if (among_host_addresses(address)) return true;
    if (!host.ever_read || now_us - host.read_us >= HOST_ADDRESSES_FRESH_US) read_host_addresses(now_us);
    return !host.complete || among_host_addresses(address);
}

}  // namespace

void loop_guard_bind(const Address& bound, std::int64_t now_us)
{
    bound_address = bound;
    // Read at once, so that a failure to read them is said at start.
    if (unspecified_host(bound)) read_host_addresses(now_us);
}

bool from_own_socket(const Address& source, std::int64_t now_us)
{
    if (address_port(source) != address_port(bound_address)) return false;
    if (!unspecified_host(bound_address)) return same_host(source, bound_address);
    return local_to_this_host(source, now_us);
}

namespace {

// Enough of a line to know it: its name, time and the start of its message.
constexpr std::size_t KEPT = 64;

// Lines remembered, in a ring; under load only the newest count, which is
// where a line sent straight back is found.
constexpr std::size_t LINES = 64;

struct OwnLine {
    char start[KEPT];  // neutralised, as another server sends it back
    std::size_t length;
    char time[TIME_TEXT_LENGTH];
    std::int64_t at_us;
};

struct OwnLines {
    OwnLine lines[LINES];
    std::size_t next;
};

OwnLines own;

// The bytes that stand between a relayed line's time and its message, and
// before its time, in each form as another server sends them: neutralised.
struct Header {
    char before_time[16];
    std::size_t before_time_length;
    char before_message[16];
    std::size_t before_message_length;
};

Header neutralised_header(const LineForm& form)
{
    Header h{};
    h.before_time_length = form.before_time.copy(h.before_time, sizeof h.before_time);
    h.before_message_length = form.before_message.copy(h.before_message, sizeof h.before_message);
    h.before_time_length = neutralise(h.before_time, h.before_time_length);
    h.before_message_length = neutralise(h.before_message, h.before_message_length);
    return h;
}

const Header HEADERS[] = {neutralised_header(PLAIN_LINE), neutralised_header(STYLED_LINE)};

bool is_time_of_day(std::string_view t) { return t.size() == TIME_TEXT_LENGTH && t[2] == ':' && t[5] == ':'; }

// Whether the text before `at` ends with a relayed line's header: the part
// before the time, a time of day, the part before the message.
bool after_header(std::string_view text, std::size_t at)
{
    for (const Header& h : HEADERS) {
        const std::size_t length = h.before_time_length + TIME_TEXT_LENGTH + h.before_message_length;
        if (at < length) continue;
        const std::string_view before = text.substr(at - length, length);
        if (before.substr(0, h.before_time_length) == std::string_view(h.before_time, h.before_time_length) &&
            is_time_of_day(before.substr(h.before_time_length, TIME_TEXT_LENGTH)) &&
            before.substr(h.before_time_length + TIME_TEXT_LENGTH) ==
                std::string_view(h.before_message, h.before_message_length)) {
            return true;
        }
    }
    return false;
}

// Whether part stands in text right after a relayed line's header.
bool echoed_in(std::string_view text, std::string_view part)
{
    for (std::size_t from = 0; from + part.size() <= text.size();) {
        const void* found = memmem(text.data() + from, text.size() - from, part.data(), part.size());
        if (found == nullptr) return false;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        if (after_header(text, at)) return true;
        from = at + 1;
    }
    return false;
}

// Whether a received text, neutralised, holds one of those lines as the
// message of a relayed line: after a name and a time of day in either form.
bool echoes_own_line(std::string_view text, std::int64_t now_us)
{
    // Every such line holds its time of day: only a text that holds a
    // recent one is compared further, so that other datagrams cost one search.
    std::string_view searched_time;
    bool time_found = false;
    for (std::size_t back = 1; back <= LINES; ++back) {
        const OwnLine& line = own.lines[(own.next + LINES - back) % LINES];
        if (line.length == 0 || now_us - line.at_us > OWN_LINE_MEMORY_US) break;
        const std::string_view time{line.time, sizeof line.time};
        if (time != searched_time) {
            searched_time = time;
            time_found = memmem(text.data(), text.size(), time.data(), time.size()) != nullptr;
        }
        if (time_found && echoed_in(text, {line.start, line.length})) return true;
    }
    return false;
}

}  // namespace

void remember_own_line(std::string_view line, std::string_view time, std::int64_t now_us)
{
    OwnLine& kept = own.lines[own.next];
    own.next = (own.next + 1) % LINES;
    kept.length = line.copy(kept.start, utf8_cut(line, KEPT));
    kept.length = neutralise(kept.start, kept.length);
    time.copy(kept.time, sizeof kept.time);
    kept.at_us = now_us;
}

Echo judge_echo(ClientRecord* sender, std::string_view text, std::int64_t now_us)
{
    if (!echoes_own_line(text, now_us)) return Echo::none;
    if (sender->echoes == 0 || now_us - sender->first_echo_us > OWN_LINE_MEMORY_US) {
        sender->echoes = 0;
        sender->first_echo_us = now_us;
    }
    return ++sender->echoes >= ECHOES_OF_A_RELAY ? Echo::relay : Echo::dropped;
}

void forget_own_lines() { own = OwnLines{}; }
