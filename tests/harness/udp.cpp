#include "tests/harness/udp.hpp"

#include "protocol/answers.hpp"
#include "protocol/protocol.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The family field lies at the same place in all three, so it can be read through any, whichever
// member was filled in.
union AnyAddress {
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
};

// A loopback address of either family, the only kind a test may name.
AnyAddress loopback_address(const std::string& text, std::uint16_t port)
{
    AnyAddress a{};
    if (inet_pton(AF_INET6, text.c_str(), &a.v6.sin6_addr) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&a.v6.sin6_addr)) std::abort();
        a.v6.sin6_family = AF_INET6;
        a.v6.sin6_port = htons(port);
        return a;
    }
    if (inet_pton(AF_INET, text.c_str(), &a.v4.sin_addr) != 1 || (ntohl(a.v4.sin_addr.s_addr) >> 24) != 127) {
        std::abort();
    }
    a.v4.sin_family = AF_INET;
    a.v4.sin_port = htons(port);
    return a;
}

// The socket calls want the size of the family in use, not that of the union.
socklen_t size_of(const AnyAddress& a) { return a.any.sa_family == AF_INET6 ? sizeof a.v6 : sizeof a.v4; }

// The next datagram the socket takes, its seal taken off and kept beside it.
std::optional<Datagram> receive_one(int fd, Millis timeout)
{
    pollfd wait{fd, POLLIN, 0};
    const int ms = timeout.count() > 0 ? static_cast<int>(timeout.count()) : 0;
    if (poll(&wait, 1, ms) <= 0) return std::nullopt;
    char buffer[4096];
    char control[256];
    AnyAddress from{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &message, 0);
    if (n < 0) return std::nullopt;
    char address[INET6_ADDRSTRLEN] = "";
    if (from.any.sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &from.v6.sin6_addr, address, sizeof address);
    } else {
        inet_ntop(AF_INET, &from.v4.sin_addr, address, sizeof address);
    }
    const std::uint16_t from_port = ntohs(from.any.sa_family == AF_INET6 ? from.v6.sin6_port : from.v4.sin_port);
    Datagram datagram{std::string(buffer, static_cast<std::size_t>(n)), false, {}, from_port, address, 0};
    if (read_seal(buffer, static_cast<std::size_t>(n), &datagram.seal)) {
        datagram.sealed = true;
        datagram.bytes.resize(datagram.bytes.size() - SEAL_SIZE);
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec at;
            std::memcpy(&at, CMSG_DATA(c), sizeof at);
            datagram.arrived_ns = at.tv_sec * 1000000000LL + at.tv_nsec;
        }
    }
    return datagram;
}

}  // namespace

UdpPeer::UdpPeer() : UdpPeer("127.0.0.1") {}

UdpPeer::UdpPeer(const std::string& at)
{
    // Port 0 lets the system choose a free one; getsockname() below writes the choice back into
    // address, where port is read from.
    AnyAddress address = loopback_address(at, 0);
    family = address.any.sa_family;
    fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t size = size_of(address);
    const int on = 1;
    // Room for a burst of lines without loss, and kernel arrival times.
    const int buffer = 4 << 20;
    // Both options are set before bind(), so that they hold from the first datagram that can
    // arrive.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (fd < 0 || bind(fd, &address.any, size) != 0 || getsockname(fd, &address.any, &size) != 0) std::abort();
    port = ntohs(family == AF_INET6 ? address.v6.sin6_port : address.v4.sin_port);
}

UdpPeer::~UdpPeer() { close(fd); }

HeldPort::HeldPort(std::uint16_t port)
{
    const sockaddr_in address = loopback(port);
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connected to its own address, the socket keeps the port taken but accepts datagrams from
    // itself alone; those of others are refused. When the port cannot be had, fd ends as -1
    // instead of the test aborting.
    if (fd >= 0 && (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)) {
        release();
    }
}

HeldPort::~HeldPort() { release(); }

void HeldPort::release()
{
    if (fd >= 0) close(fd);
    // With -1 here a second release, such as the destructor's after an explicit one, does nothing.
    fd = -1;
}

void UdpPeer::send_to(std::uint16_t to_port, std::string_view bytes) const
{
    // The target must be of the socket's own family, so the loopback address follows from it.
    send_to(family == AF_INET6 ? "::1" : "127.0.0.1", to_port, bytes);
}

void UdpPeer::send_to(const std::string& address, std::uint16_t to_port, std::string_view bytes) const
{
    const AnyAddress to = loopback_address(address, to_port);
    if (!token.empty() && to_port == server_port) {
        const SealKind kind = bytes.size() == USERNAME_SIZE ? SealKind::login : SealKind::line;
        const std::string datagram = sealed(bytes, kind, token, run);
        sendto(fd, datagram.data(), datagram.size(), 0, &to.any, size_of(to));
        return;
    }
    sendto(fd, bytes.data(), bytes.size(), 0, &to.any, size_of(to));
}

void UdpPeer::send_raw(std::uint16_t to_port, std::string_view bytes) const
{
    const AnyAddress to = loopback_address(family == AF_INET6 ? "::1" : "127.0.0.1", to_port);
    sendto(fd, bytes.data(), bytes.size(), 0, &to.any, size_of(to));
}

void UdpPeer::send_sealed(std::uint16_t to_port, SealKind kind, std::string_view bytes, std::uint64_t number) const
{
    send_raw(to_port, sealed(bytes, kind, token, run, number));
}

std::string sealed(std::string_view bytes, SealKind kind, std::string_view token, std::uint32_t run,
                   std::uint64_t number, std::uint64_t previous, std::uint64_t acked)
{
    Seal seal{kind, run, number, previous, acked, {}};
    token.copy(seal.token, TOKEN_LENGTH);
    char out[SEAL_SIZE];
    write_seal(out, seal);
    return std::string(bytes) + std::string(out, SEAL_SIZE);
}

bool is_notice(std::string_view bytes)
{
    if (bytes.size() >= MESSAGE_SIZE) return false;
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    const auto ends = [&](std::string_view tail) {
        return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
    };
    if (text.rfind("[+] ", 0) == 0)
        return text.rfind(WHO_PREFIX, 0) != 0 && (ends(JOINED_SUFFIX) || ends(" more are here"));
    if (text.rfind("[-] ", 0) != 0) return false;
    return text.rfind(CLAIM_PREFIX, 0) == 0 || ends(" more have left") ||
           (text.find(LEFT_SUFFIX) != std::string_view::npos && ends(")"));
}

std::optional<Datagram> UdpPeer::receive(Millis timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::optional<Datagram> d =
            receive_any(std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now()));
        if (d && answers_challenges && d->sealed && d->seal.kind == SealKind::challenge && !token.empty() &&
            d->from_port == server_port) {
            send_sealed(server_port, SealKind::reply, "", d->seal.number);
            continue;
        }
        if (!d || hears_notices || !is_notice(d->bytes)) return d;
        notices.push_back(d->bytes.substr(0, d->bytes.find('\0')));
    }
}

// A datagram that breaks the silence is consumed, and a later receive() will not see it. Notices
// set aside do not break it.
bool UdpPeer::silent_for(Millis how_long) const { return !receive(how_long); }

std::optional<Datagram> UdpPeer::receive_any(Millis timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::optional<Datagram> d =
            receive_one(fd, std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now()));
        const bool numbering =
            d && d->sealed &&
            (d->seal.kind == SealKind::ack || d->seal.kind == SealKind::newest || d->seal.kind == SealKind::gone);
        if (!numbering || hears_numbering) return d;
    }
}

void UdpPeer::refuse_all() const
{
    // Once connected to itself the socket matches no other sender, so the system answers their
    // datagrams with "port unreachable", as if the port were closed.
    const AnyAddress self = loopback_address(family == AF_INET6 ? "::1" : "127.0.0.1", port);
    if (connect(fd, &self.any, size_of(self)) != 0) std::abort();
}

void UdpPeer::set_receive_buffer(int bytes) const { setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

std::uint16_t free_udp_port()
{
    // The probe is closed on return: the port was free a moment ago but is not reserved.
    UdpPeer probe;
    return probe.port;
}

namespace {

// A raw socket of the protocol whose packets leave from the address.
int raw_socket_from(int protocol, const std::string& from_address)
{
    const AnyAddress from = loopback_address(from_address, 0);
    // Raw sockets need a privilege (CAP_NET_RAW on Linux); without it the test run aborts here.
    const int raw = socket(from.any.sa_family, SOCK_RAW, protocol);
    if (raw < 0) std::abort();
    // IPv6 has no UDP without a checksum: the system writes it, at its offset in the header.
    const int checksum_at = 6;
    if (from.any.sa_family == AF_INET6 && protocol == IPPROTO_UDP) {
        setsockopt(raw, IPPROTO_IPV6, IPV6_CHECKSUM, &checksum_at, sizeof checksum_at);
    }
    if (bind(raw, &from.any, size_of(from)) != 0) std::abort();
    return raw;
}

}  // namespace

void send_forged(const std::string& from_address, std::uint16_t from_port, std::uint16_t to_port,
                 std::string_view bytes)
{
    // The system writes the IP header, from the address the socket is bound
    // to; the UDP header is ours, with no checksum, which IPv4 allows (and
    // which the system writes for IPv6).
    const int raw = raw_socket_from(IPPROTO_UDP, from_address);
    const bool ipv6 = from_address.find(':') != std::string::npos;
    std::string datagram(8, '\0');
    // The length counts the 8 header bytes too: 5 bytes of content give 13. All fields are in
    // network order.
    const std::uint16_t header[4] = {htons(from_port), htons(to_port),
                                     htons(static_cast<std::uint16_t>(8 + bytes.size())), 0};
    std::memcpy(datagram.data(), header, sizeof header);
    datagram.append(bytes);
    // The port stays 0 because a raw socket has none; the real one is in the header just built.
    const AnyAddress to = loopback_address(ipv6 ? "::1" : "127.0.0.1", 0);
    sendto(raw, datagram.data(), datagram.size(), 0, &to.any, size_of(to));
    close(raw);
}

namespace {

// The ones' complement sum of big-endian 16-bit words, with an odd last byte taken as a high half.
// FF FF 00 02 sums to 0x10001, folds to 0x0002 and returns 0xFFFD. The result is in host order, so
// callers apply htons().
std::uint16_t internet_checksum(const unsigned char* bytes, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (size % 2 != 0) sum += static_cast<std::uint32_t>(bytes[size - 1] << 8);
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

namespace {

// An ICMP "port unreachable" quoting the start of a datagram refused: its IP
// header and its UDP header.
struct Unreachable {
    // ICMP header, quoted IPv4 header, quoted UDP header: 36 bytes, sent as they lie.
    unsigned char packet[8 + 20 + 8];
};

// The receiving system finds the socket to tell by the quoted headers, so source_port must be the
// port of the socket that is to hear of the refusal, and destination the address it supposedly
// sent to.
Unreachable unreachable_report(std::uint16_t source_port, in_addr destination, std::uint16_t destination_port)
{
    // Type 3, code 3 is "port unreachable"; the other bytes start at zero, which both checksums
    // below rely on for their own fields.
    Unreachable u{{3, 3}};
    unsigned char* ip = u.packet + 8;
    // Version 4 and a header of 5 words of 4 bytes, 20 in all.
    ip[0] = 0x45;
    // The quoted datagram claims 1024 bytes of content, 1052 in total, though its headers alone
    // are quoted.
    const std::uint16_t total = htons(20 + 8 + 1024);
    std::memcpy(ip + 2, &total, 2);
    ip[8] = 64;
    ip[9] = IPPROTO_UDP;
    const std::uint32_t loopback_address = htonl(INADDR_LOOPBACK);
    std::memcpy(ip + 12, &loopback_address, 4);
    std::memcpy(ip + 16, &destination.s_addr, 4);
    const std::uint16_t ip_checksum = htons(internet_checksum(ip, 20));
    std::memcpy(ip + 10, &ip_checksum, 2);
    const std::uint16_t udp[4] = {htons(source_port), htons(destination_port), htons(8 + 1024), 0};
    std::memcpy(u.packet + 28, udp, sizeof udp);
    // This sum covers the whole packet, so it comes after every quoted field is in place.
    const std::uint16_t checksum = htons(internet_checksum(u.packet, sizeof u.packet));
    std::memcpy(u.packet + 2, &checksum, 2);
    return u;
}

}  // namespace

void send_forged_unreachable(const std::string& from_address, std::uint16_t source_port, std::uint16_t destination_port)
{
    flood_forged_unreachable(from_address, source_port, "127.0.0.1", destination_port, 1);
}

void flood_forged_unreachable(const std::string& from_address, std::uint16_t source_port,
                              const std::string& destination_address, std::uint16_t destination_port, long count)
{
    const int raw = raw_socket_from(IPPROTO_ICMP, from_address);
    in_addr destination{};
    inet_pton(AF_INET, destination_address.c_str(), &destination);
    // Built once before the loop, which then does nothing but send. destination is merely quoted
    // inside; the report itself goes to 127.0.0.1.
    const Unreachable report = unreachable_report(source_port, destination, destination_port);
    const sockaddr_in to = loopback(0);
    for (long i = 0; i < count; ++i) {
        sendto(raw, report.packet, sizeof report.packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    close(raw);
}

bool ipv6_loopback()
{
    const int probe = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const AnyAddress a = loopback_address("::1", 0);
    // A socket can often be made even where ::1 is not configured, so only a successful bind()
    // proves it usable.
    const bool bound = probe >= 0 && bind(probe, &a.any, size_of(a)) == 0;
    if (probe >= 0) close(probe);
    return bound;
}

namespace {

// The kernel's rows of the UDP sockets bound to port on 127.0.0.1, ::1 or an
// any address: local address and port in hexadecimal, as 32-bit words in
// the host's order; 127.0.0.1 or 0.0.0.0 in the first table, ::1 or :: in
// the other.
std::vector<std::string> udp_rows(std::uint16_t port)
{
    char wanted[3][48];
    std::snprintf(wanted[0], sizeof wanted[0], "%08X:%04X", htonl(INADDR_LOOPBACK), port);
    std::snprintf(wanted[1], sizeof wanted[1], "%08X:%04X", 0, port);  // the tail of :: too
    std::snprintf(wanted[2], sizeof wanted[2], "%024X%08X:%04X", 0, htonl(1), port);
    std::vector<std::string> rows;
    for (const char* name : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream table(name);
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            fields >> slot >> local;
            for (const std::string_view w : wanted) {
                if (local.size() >= w.size() && local.compare(local.size() - w.size(), w.size(), w) == 0) {
                    rows.push_back(line);
                    break;
                }
            }
        }
    }
    return rows;
}

}  // namespace

bool udp_port_bound(std::uint16_t port) { return !udp_rows(port).empty(); }

std::uint64_t udp_drops(std::uint16_t port)
{
    std::uint64_t drops = 0;
    for (const std::string& row : udp_rows(port)) {
        // The last field.
        const std::size_t end = row.find_last_not_of(' ');
        const std::size_t start = row.find_last_of(' ', end);
        drops += std::strtoull(row.c_str() + start + 1, nullptr, 10);
    }
    return drops;
}

// Without a NUL, find() gives npos and the whole string is returned.
std::string text_of(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

std::string padded(std::string_view text, std::size_t size)
{
    std::string bytes(text);
    // Fills up with NUL bytes, but also cuts a text longer than size.
    bytes.resize(size, '\0');
    return bytes;
}
