// Measures the relay server against two floors of its own design: loops that
// receive a datagram and send it to each other registered address,
// and, for the styled edition, append a line to a log file and write one to
// standard output per delivery. The per-delivery floor sends, opens the log,
// appends and closes it for every delivery; the batched floor sends to all in
// one call and writes a message's log lines in one append and its echo lines
// in one write. Rounds alternate server and floors; the results are the
// median ratios server / floor. The relay is measured bound to 0.0.0.0 and
// to :: too, with participants of IPv4 and of IPv6, each time against the
// batched floor bound the same way with participants of the same family,
// the two measured one right after the other. Last, a fair-share figure: the share of a
// paced participant's lines that reach a listener while another participant
// floods the server.
//
//   relay_bench [rounds] [messages]
//   relay_bench floor|batched plain|styled address port    (a floor itself, run by the bench)
#include "bench/relay_process.hpp"
#include "tests/harness/udp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PARTICIPANTS = 64;
constexpr int RECIPIENTS = PARTICIPANTS - 1;
constexpr int IN_FLIGHT = 8;  // messages at once: far below any socket buffer
constexpr int LATENCY_SAMPLES = 300;
// A chat line and its seal: what a participant that proved it receives
// sends and is sent, the relay's participants as the floors'.
constexpr std::size_t DATAGRAM = SEALED_MESSAGE_SIZE;

// ---- the floors ------------------------------------------------------------

// What both floors share: the socket, and the registered senders.
struct Floor {
    int fd;
    sockaddr_in6 known[PARTICIPANTS];  // an IPv4 sender's as the receive wrote it, the rest zero
    socklen_t size;                    // of an address of the socket's family
    int count;
    char buffer[DATAGRAM];
};

// Bound to an address of either family as the relay can be: 127.0.0.1,
// 0.0.0.0, or :: serving both families.
Floor open_floor(int port, const char* address)
{
    Floor floor{};
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(static_cast<unsigned short>(port));
    sockaddr_in6 self6{};
    self6.sin6_family = AF_INET6;
    self6.sin6_port = self.sin_port;
    const bool ipv6 = inet_pton(AF_INET6, address, &self6.sin6_addr) == 1;
    if (!ipv6 && inet_pton(AF_INET, address, &self.sin_addr) != 1) std::exit(1);
    floor.fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    const int off = 0;
    if (ipv6) setsockopt(floor.fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    floor.size = ipv6 ? sizeof self6 : sizeof self;
    const sockaddr* bound = ipv6 ? reinterpret_cast<sockaddr*>(&self6) : reinterpret_cast<sockaddr*>(&self);
    if (bind(floor.fd, bound, floor.size) != 0) std::exit(1);
    return floor;
}

// Receives the next message of a registered sender into the buffer, and
// returns the sender's index; newcomers are registered on the way.
int next_message(Floor* floor)
{
    for (;;) {
        sockaddr_in6 from{};
        socklen_t size = sizeof from;
        if (recvfrom(floor->fd, floor->buffer, sizeof floor->buffer, 0, reinterpret_cast<sockaddr*>(&from), &size) <
            0) {
            continue;
        }
        for (int i = 0; i < floor->count; ++i) {
            if (std::memcmp(&floor->known[i], &from, floor->size) == 0) return i;
        }
        if (floor->count < PARTICIPANTS) floor->known[floor->count++] = from;
    }
}

[[noreturn]] void run_floor(bool styled, const char* address, int port)
{
    static Floor floor = open_floor(port, address);
    for (;;) {
        const int sender = next_message(&floor);
        for (int i = 0; i < floor.count; ++i) {
            if (i == sender) continue;
            sendto(floor.fd, floor.buffer, sizeof floor.buffer, 0, reinterpret_cast<sockaddr*>(&floor.known[i]),
                   floor.size);
            if (styled) {
                const int log = open("floor.log", O_WRONLY | O_APPEND | O_CREAT, 0666);
                [[maybe_unused]] const ssize_t written = write(log, floor.buffer, 40);
                close(log);
                std::fwrite(floor.buffer, 1, 40, stdout);
                std::fputc('\n', stdout);
            }
        }
    }
}

[[noreturn]] void run_batched_floor(bool styled, const char* address, int port)
{
    static Floor floor = open_floor(port, address);
    static mmsghdr messages[PARTICIPANTS];
    static iovec parts[PARTICIPANTS];
    static char log_text[PARTICIPANTS * 40];
    static char echo_text[PARTICIPANTS * 41];
    for (;;) {
        const int sender = next_message(&floor);
        unsigned recipients = 0;
        for (int i = 0; i < floor.count; ++i) {
            if (i == sender) continue;
            parts[recipients] = {floor.buffer, sizeof floor.buffer};
            messages[recipients].msg_hdr = {};
            messages[recipients].msg_hdr.msg_name = &floor.known[i];
            messages[recipients].msg_hdr.msg_namelen = floor.size;
            messages[recipients].msg_hdr.msg_iov = &parts[recipients];
            messages[recipients].msg_hdr.msg_iovlen = 1;
            if (styled) {
                std::memcpy(log_text + recipients * 40, floor.buffer, 40);
                std::memcpy(echo_text + recipients * 41, floor.buffer, 40);
                echo_text[recipients * 41 + 40] = '\n';
            }
            ++recipients;
        }
        sendmmsg(floor.fd, messages, recipients, 0);
        if (styled && recipients > 0) {
            const int log = open("floor.log", O_WRONLY | O_APPEND | O_CREAT, 0666);
            [[maybe_unused]] const ssize_t logged = write(log, log_text, recipients * 40);
            close(log);
            [[maybe_unused]] const ssize_t echoed = write(1, echo_text, recipients * 41);
        }
    }
}

// ---- measuring a relay -------------------------------------------------------

std::string self_path;

// The processors the relay under measure and the load run on, the same for
// every round: where the scheduler puts them changes the figures by more
// than the relays differ.
int relay_cpu = -1;
int load_cpu = -1;

void pin_to(int cpu)
{
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Takes the last two processors this process may run on, when it may run on two.
void choose_processors()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && load_cpu < 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        if (relay_cpu < 0) {
            relay_cpu = cpu;
        } else {
            load_cpu = cpu;
        }
    }
    if (load_cpu < 0) relay_cpu = -1;
}

long status_kib(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Datagrams the kernel dropped on full receive buffers, host-wide.
long receive_buffer_drops()
{
    std::ifstream in("/proc/net/snmp");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Udp:", 0) != 0) continue;
        std::istringstream words(line.substr(4));
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        if (names.empty()) {
            names = fields;
            continue;
        }
        for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i) {
            if (names[i] == "RcvbufErrors") return std::stol(fields[i]);
        }
    }
    return 0;
}

struct Participants {
    std::vector<int> fds;  // each sends in turn and receives the others' lines
    // The seal of each one's lines: the session the relay's welcome started,
    // which each has proved; for a floor, which welcomes no one, a seal of
    // the same size that it passes on as it is.
    std::vector<std::array<char, SEAL_SIZE>> seals;
};

// Participants at 127.0.0.1, or at ::1 for family AF_INET6.
Participants join(int port, int family)
{
    Participants p;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    to6.sin6_port = to.sin_port;
    to6.sin6_addr = in6addr_loopback;
    for (int i = 0; i < PARTICIPANTS; ++i) {
        const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (family == AF_INET6) {
            connect(fd, reinterpret_cast<sockaddr*>(&to6), sizeof to6);
        } else {
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        char login[50] = {};
        std::snprintf(login, sizeof login, "p%d", i);
        send(fd, login, sizeof login, 0);
        p.fds.push_back(fd);
    }
    // The server welcomes each (the floors do not): that is no delivery.
    usleep(100000);
    char answer[DATAGRAM];
    for (const int fd : p.fds) {
        Seal seal{SealKind::line, 0, 0, 0, 0, {}};
        for (ssize_t n; (n = recv(fd, answer, sizeof answer, MSG_DONTWAIT)) >= 0;) {
            Seal welcome{};
            if (read_seal(answer, static_cast<std::size_t>(n), &welcome) && welcome.kind == SealKind::welcome) {
                std::memcpy(seal.token, welcome.token, TOKEN_LENGTH);
                seal.run = welcome.run;
            }
        }
        std::array<char, SEAL_SIZE>& bytes = p.seals.emplace_back();
        seal.kind = SealKind::proof;
        write_seal(bytes.data(), seal);
        send(fd, bytes.data(), bytes.size(), 0);
        seal.kind = SealKind::line;
        write_seal(bytes.data(), seal);
    }
    usleep(20000);
    return p;
}

void leave(const Participants& p)
{
    for (const int fd : p.fds) close(fd);
}

// Message s comes from participant s % 64, so that each sends at a 64th of
// the rate and stays within its share of the relay.
void send_message(const Participants& p, long sequence)
{
    char datagram[DATAGRAM] = {};
    std::snprintf(datagram, MESSAGE_SIZE, "seq:%ld", sequence);
    const std::size_t sender = static_cast<std::size_t>(sequence % PARTICIPANTS);
    std::memcpy(datagram + MESSAGE_SIZE, p.seals[sender].data(), SEAL_SIZE);
    send(p.fds[sender], datagram, sizeof datagram, 0);
}

// Message number a delivered line carries.
long sequence_of(const char* line, ssize_t length)
{
    const char* at = static_cast<const char*>(memmem(line, static_cast<std::size_t>(length), "seq:", 4));
    return at == nullptr ? -1 : std::atol(at + 4);
}

struct Stream {
    long deliveries = 0;
    long lost = 0;
    double seconds = 0;
};

// Sends messages keeping IN_FLIGHT at once; a message is done when all 63 have it.
Stream stream(const Participants& p, long messages)
{
    std::vector<int> got(static_cast<std::size_t>(messages), 0);
    std::vector<pollfd> fds;
    for (const int fd : p.fds) fds.push_back({fd, POLLIN, 0});
    long sent = 0;
    long done = 0;
    Stream result;
    const auto begin = Clock::now();
    auto progress = begin;
    while (done < messages) {
        while (sent < messages && sent - done < IN_FLIGHT) send_message(p, sent++);
        if (poll(fds.data(), fds.size(), 50) <= 0) {
            if (Clock::now() - progress > std::chrono::seconds(1)) break;  // lost: report, do not hang
            continue;
        }
        char line[DATAGRAM];
        for (const pollfd& f : fds) {
            if ((f.revents & POLLIN) == 0) continue;
            for (ssize_t n; (n = recv(f.fd, line, sizeof line, 0)) > 0;) {
                const long s = sequence_of(line, n);
                if (s < 0 || s >= messages) continue;
                ++result.deliveries;
                progress = Clock::now();
                ++got[static_cast<std::size_t>(s)];
            }
        }
        while (done < messages && got[static_cast<std::size_t>(done)] == RECIPIENTS) ++done;
    }
    result.seconds = std::chrono::duration<double>(progress - begin).count();
    result.lost = messages * RECIPIENTS - result.deliveries;
    return result;
}

// Time from the send of one message to its 63rd delivery, in microseconds.
std::vector<double> fan_out_latencies(const Participants& p, long first)
{
    std::vector<double> samples;
    std::vector<pollfd> fds;
    for (const int fd : p.fds) fds.push_back({fd, POLLIN, 0});
    for (long s = first; s < first + LATENCY_SAMPLES; ++s) {
        const auto begin = Clock::now();
        send_message(p, s);
        int got = 0;
        while (got < RECIPIENTS && poll(fds.data(), fds.size(), 1000) > 0) {
            char line[DATAGRAM];
            for (const pollfd& f : fds) {
                if ((f.revents & POLLIN) == 0) continue;
                for (ssize_t n; (n = recv(f.fd, line, sizeof line, 0)) > 0;) got += sequence_of(line, n) == s;
            }
        }
        if (got < RECIPIENTS) break;
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    return samples;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double median(const std::vector<double>& values) { return percentile(values, 0.5); }

struct Figures {
    double deliveries_per_second = 0;
    double latency_median_us = 0;
    double latency_p99_us = 0;
    double cpu_ms_per_1000 = 0;
    double rss_growth_kib = 0;
    double peak_rss_kib = 0;
    double idle_cpu_ms = 0;
    double lost = 0;
    double drops = 0;
};

Figures measure(const std::vector<std::string>& command, long messages, int family = AF_INET)
{
    const std::string directory = std::filesystem::temp_directory_path() / ("relay-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const Relay relay = start_relay("relay_bench", command, {directory, relay_cpu});
    const long rss_at_start = status_kib(relay.pid, "VmRSS");
    const Participants p = join(relay.port, family);
    usleep(20000);

    Figures f;
    const long drops_before = receive_buffer_drops();
    const double cpu_before = cpu_ns(relay.pid);
    const Stream s = stream(p, messages);
    const double cpu_after = cpu_ns(relay.pid);
    f.drops = static_cast<double>(receive_buffer_drops() - drops_before);
    f.lost = static_cast<double>(s.lost);
    f.deliveries_per_second = s.seconds > 0 ? static_cast<double>(s.deliveries) / s.seconds : 0;
    f.cpu_ms_per_1000 =
        s.deliveries > 0 ? (cpu_after - cpu_before) / 1e6 / static_cast<double>(s.deliveries) * 1000 : 0;

    const std::vector<double> latencies = fan_out_latencies(p, messages);
    f.latency_median_us = median(latencies);
    f.latency_p99_us = percentile(latencies, 0.99);

    const double idle_before = cpu_ns(relay.pid);
    sleep(2);
    f.idle_cpu_ms = (cpu_ns(relay.pid) - idle_before) / 1e6;
    f.peak_rss_kib = static_cast<double>(status_kib(relay.pid, "VmHWM"));
    f.rss_growth_kib = f.peak_rss_kib - static_cast<double>(rss_at_start);

    leave(p);
    stop_relay(relay);
    std::filesystem::remove_all(directory);
    return f;
}

struct Row {
    const char* name;
    double Figures::*field;
    const char* format;
};

constexpr Row ROWS[] = {
    {"deliveries per second", &Figures::deliveries_per_second, "%12.0f"},
    {"fan-out latency median (us)", &Figures::latency_median_us, "%12.1f"},
    {"fan-out latency p99 (us)", &Figures::latency_p99_us, "%12.1f"},
    {"CPU per 1000 deliveries (ms)", &Figures::cpu_ms_per_1000, "%12.3f"},
    {"peak resident memory (KiB)", &Figures::peak_rss_kib, "%12.0f"},
    {"resident growth under load (KiB)", &Figures::rss_growth_kib, "%12.0f"},
    {"CPU while idle for 2 s (ms)", &Figures::idle_cpu_ms, "%12.3f"},
    {"lost deliveries", &Figures::lost, "%12.0f"},
    {"kernel receive-buffer drops", &Figures::drops, "%12.0f"},
};

void print_cell(const char* format, double value)
{
    std::printf(" ");
    std::printf(format, value);
}

void print_ratio(const std::vector<double>& ratios)
{
    if (ratios.empty()) {
        std::printf(" %12s", "-");
    } else {
        std::printf(" %12.2f", median(ratios));
    }
}

void report(const char* edition, const std::vector<Figures>& server, const std::vector<Figures>& floor,
            const std::vector<Figures>& batched)
{
    for (const Row& row : ROWS) {
        std::vector<double> s;
        std::vector<double> f;
        std::vector<double> b;
        std::vector<double> to_floor;
        std::vector<double> to_batched;
        for (std::size_t i = 0; i < server.size(); ++i) {
            s.push_back(server[i].*row.field);
            f.push_back(floor[i].*row.field);
            b.push_back(batched[i].*row.field);
            if (floor[i].*row.field != 0) to_floor.push_back(server[i].*row.field / (floor[i].*row.field));
            if (batched[i].*row.field != 0) to_batched.push_back(server[i].*row.field / (batched[i].*row.field));
        }
        std::printf("%-7s %-34s", edition, row.name);
        print_cell(row.format, median(s));
        print_cell(row.format, median(f));
        print_cell(row.format, median(b));
        print_ratio(to_floor);
        print_ratio(to_batched);
        std::printf("\n");
    }
}

int connected_socket(int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

// A socket connected to the relay, bound first to a loopback address of its
// own when one is given.
int flooding_socket(int port, int host)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (host > 0) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<unsigned>(host));
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

// How a flood comes: from how many sockets, each at a loopback address of its
// own or all at 127.0.0.1.
struct Flood {
    const char* what;
    int sockets;
    bool own_addresses;
};

constexpr Flood FLOODS[] = {
    {"from one socket", 1, false},
    {"from 32 sockets of one address", 32, false},
    {"from 32 addresses", 32, true},
};

// A login under a name of its own: a name is held by one participant at a
// time, and a second login under it is refused.
void log_in_as(int fd, const std::string& name) { send(fd, name.c_str(), name.size() + 1, 0); }

// The share of a paced participant's lines, 10 a second for 5 s, that reach a
// listener while others flood the server as fast as they can.
double fair_share(const char* server, const Flood& flood)
{
    constexpr int LINES = 50;
    const Relay relay =
        start_relay("relay_bench", {server, "127.0.0.1"}, {std::filesystem::temp_directory_path(), relay_cpu});
    std::vector<int> flooders;
    for (int i = 0; i < flood.sockets; ++i)
        flooders.push_back(flooding_socket(relay.port, flood.own_addresses ? 10 + i : 0));
    const int paced = connected_socket(relay.port);
    const int listener = connected_socket(relay.port);
    for (std::size_t i = 0; i < flooders.size(); ++i) log_in_as(flooders[i], "flooder" + std::to_string(i));
    log_in_as(paced, "paced");
    log_in_as(listener, "listener");
    usleep(20000);
    const pid_t flooding = fork();
    if (flooding == 0) {
        for (std::size_t i = 0;; ++i) send(flooders[i % flooders.size()], "x", 1, 0);
    }
    usleep(300000);
    // What the flood's onset relayed is not the paced participant's: the
    // listener, a reading client, takes it before the paced lines begin.
    char line[DATAGRAM];
    while (recv(listener, line, sizeof line, 0) > 0) {
    }
    int heard = 0;
    for (int i = 0; i < LINES; ++i) {
        std::memset(line, 0, sizeof line);
        std::snprintf(line, sizeof line, "paced line %d", i);
        send(paced, line, MESSAGE_SIZE, 0);
        const auto next = Clock::now() + std::chrono::milliseconds(100);
        pollfd wait{listener, POLLIN, 0};
        while (Clock::now() < next) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
            for (ssize_t n; (n = recv(listener, line, sizeof line, 0)) > 0;) {
                heard += memmem(line, static_cast<std::size_t>(n), "paced line", 10) != nullptr;
            }
        }
    }
    kill(flooding, SIGKILL);
    waitpid(flooding, nullptr, 0);
    for (const int fd : flooders) close(fd);
    for (const int fd : {paced, listener}) close(fd);
    stop_relay(relay);
    return 100.0 * heard / LINES;
}

// Bytes a victim's slots receive per byte a forger sends, for the worst
// kind of datagram: 8 slots registered at the victim's ports by logins that
// never send the welcome's token back, and the forger, itself a participant,
// sending 50 datagrams of each kind. Per slot, so that 1 is the chat's own
// fan-out: one line to each recipient for each line sent.
double forged_bytes_per_byte(const char* server)
{
    constexpr int SLOTS = 8;
    constexpr int SENT = 50;             // few enough that no victim's receive buffer overflows
    constexpr std::size_t HEADERS = 28;  // IPv4 and UDP, as the wire carries them
    const Relay relay =
        start_relay("relay_bench", {server, "127.0.0.1"}, {std::filesystem::temp_directory_path(), relay_cpu});
    std::vector<int> victim;
    char login[50] = {};
    for (int i = 0; i < SLOTS; ++i) {
        victim.push_back(connected_socket(relay.port));
        std::snprintf(login, sizeof login, "v%d", i);
        send(victim.back(), login, sizeof login, 0);
    }
    const int forger = connected_socket(relay.port);
    std::memset(login, 0, sizeof login);
    std::strcpy(login, "forger");
    send(forger, login, sizeof login, 0);
    usleep(50000);
    char answer[DATAGRAM];
    const auto drain = [&](int fd) {
        std::size_t bytes = 0;
        for (ssize_t n; (n = recv(fd, answer, sizeof answer, 0)) >= 0;) bytes += HEADERS + static_cast<std::size_t>(n);
        return bytes;
    };
    for (const int fd : victim) drain(fd);
    drain(forger);
    const std::string kinds[] = {std::string(),
                                 std::string("x"),
                                 std::string(SEAL_SIZE, '\0'),
                                 std::string(50, 'e'),
                                 std::string(MESSAGE_SIZE, 'l'),
                                 std::string(2000, 'y')};
    double worst = 0;
    for (const std::string& datagram : kinds) {
        for (int i = 0; i < SENT; ++i) {
            send(forger, datagram.data(), datagram.size(), 0);
            if (i % 20 == 19) usleep(5000);  // within the forger's share
        }
        usleep(100000);
        std::size_t out = 0;
        for (const int fd : victim) out += drain(fd);
        drain(forger);
        const double in = static_cast<double>(SENT) * static_cast<double>(HEADERS + datagram.size());
        worst = std::max(worst, static_cast<double>(out) / in / SLOTS);
    }
    for (const int fd : victim) close(fd);
    close(forger);
    stop_relay(relay);
    return worst;
}

// The share of a paced participant's lines, 10 a second for 3 s, that reach a
// listener during a flood of forged ICMP reports from a third host, quoting
// datagrams to an address nobody registered; -1 when forging them is not
// allowed (it takes a raw socket).
double share_during_report_flood(const char* server)
{
    const int probe = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0) return -1;
    close(probe);
    constexpr int LINES = 30;
    const Relay relay =
        start_relay("relay_bench", {server, "127.0.0.1"}, {std::filesystem::temp_directory_path(), relay_cpu});
    const int paced = connected_socket(relay.port);
    const int listener = connected_socket(relay.port);
    log_in_as(paced, "paced");
    log_in_as(listener, "listener");
    usleep(20000);
    char line[DATAGRAM];
    while (recv(listener, line, sizeof line, 0) > 0) {
    }
    // Port unreachable from a third host, quoting a datagram from the relay to 127.0.0.99:9.
    const pid_t flooding = fork();
    if (flooding == 0) {
        for (;;) flood_forged_unreachable("127.0.0.9", static_cast<std::uint16_t>(relay.port), "127.0.0.99", 9, 10000);
    }
    int heard = 0;
    for (int i = 0; i < LINES; ++i) {
        std::memset(line, 0, sizeof line);
        std::snprintf(line, sizeof line, "paced line %d", i);
        send(paced, line, MESSAGE_SIZE, 0);
        usleep(100000);
        for (ssize_t n; (n = recv(listener, line, sizeof line, 0)) > 0;) {
            heard += memmem(line, static_cast<std::size_t>(n), "paced line", 10) != nullptr;
        }
    }
    kill(flooding, SIGKILL);
    waitpid(flooding, nullptr, 0);
    for (const int fd : {paced, listener}) close(fd);
    stop_relay(relay);
    return 100.0 * heard / LINES;
}

// A client's processor time over 2 s at its prompt, then over 2 s in its
// receive loop once logged in, in milliseconds.
std::pair<double, double> client_idle_cpu_ms(const char* client)
{
    const Relay relay =
        start_relay("relay_bench", {PLAIN_SERVER, "127.0.0.1"}, {std::filesystem::temp_directory_path(), relay_cpu});
    int input[2];
    if (pipe(input) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        close(input[1]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        const std::string port = std::to_string(relay.port);
        execl(client, client, "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    usleep(200000);
    double before = cpu_ns(pid);
    sleep(2);
    const double at_prompt = (cpu_ns(pid) - before) / 1e6;
    [[maybe_unused]] const ssize_t written = write(input[1], "idle\n", 5);
    usleep(200000);
    before = cpu_ns(pid);
    sleep(2);
    const double receiving = (cpu_ns(pid) - before) / 1e6;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(input[1]);
    stop_relay(relay);
    return {at_prompt, receiving};
}

// An address to bind, and the family of the participants.
struct Binding {
    const char* address;
    int family;
};

// Deliveries a second of the relay and of the batched floor, bound alike.
struct Pair {
    double relay;
    double floor;
};

// The relay and the floor one right after the other, the floor first when
// asked, so that what changes on the machine over a run changes both alike.
Pair measure_pair(const char* server, const char* edition, const Binding& binding, long messages, bool floor_first)
{
    const std::vector<std::string> relay{server, binding.address};
    const std::vector<std::string> floor{self_path, "batched", edition, binding.address};
    Pair pair{};
    if (floor_first) pair.floor = measure(floor, messages, binding.family).deliveries_per_second;
    pair.relay = measure(relay, messages, binding.family).deliveries_per_second;
    if (!floor_first) pair.floor = measure(floor, messages, binding.family).deliveries_per_second;
    return pair;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "floor") == 0) {
        run_floor(std::strcmp(argv[2], "styled") == 0, argv[3], std::atoi(argv[4]));
    }
    if (argc == 5 && std::strcmp(argv[1], "batched") == 0) {
        run_batched_floor(std::strcmp(argv[2], "styled") == 0, argv[3], std::atoi(argv[4]));
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const long messages = argc > 2 ? std::atol(argv[2]) : 6000;
    self_path = std::filesystem::canonical("/proc/self/exe");
    choose_processors();
    pin_to(load_cpu);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf("%d rounds of %ld messages, from each of %d participants in turn to the other %d, %d in flight\n\n",
                rounds, messages, PARTICIPANTS, RECIPIENTS, IN_FLIGHT);
    std::printf("%-7s %-34s %12s %12s %12s %12s %12s\n", "edition", "figure (median over rounds)", "server", "floor",
                "batched", "server/floor", "srv/batched");
    const struct {
        const char* name;
        const char* server;
    } editions[] = {{"plain", PLAIN_SERVER}, {"styled", STYLED_SERVER}};
    // The same relay bound to the any address of each family, where each
    // line says which address it leaves from, and on :: serving both
    // families from one socket: deliveries a second against the batched
    // floor bound the same way, with participants of the same family, the
    // two measured one right after the other, in turns. And that floor on
    // :: with IPv6 participants against it on 127.0.0.1: what the system's
    // path for them costs any relay.
    const Binding bindings[] = {{"0.0.0.0", AF_INET}, {"::", AF_INET}, {"::", AF_INET6}};
    std::vector<double> on_any[2][std::size(bindings)];
    std::vector<double> ipv6_floor[2];
    for (std::size_t e = 0; e < std::size(editions); ++e) {
        const auto& edition = editions[e];
        std::vector<Figures> server;
        std::vector<Figures> floor;
        std::vector<Figures> batched;
        for (int round = 0; round < rounds; ++round) {
            server.push_back(measure({edition.server, "127.0.0.1"}, messages));
            floor.push_back(measure({self_path, "floor", edition.name, "127.0.0.1"}, messages));
            batched.push_back(measure({self_path, "batched", edition.name, "127.0.0.1"}, messages));
            for (std::size_t b = 0; b < std::size(bindings); ++b) {
                const Pair pair = measure_pair(edition.server, edition.name, bindings[b], messages, round % 2 == 1);
                on_any[e][b].push_back(pair.relay / pair.floor);
                if (bindings[b].family == AF_INET6) {
                    ipv6_floor[e].push_back(pair.floor / batched.back().deliveries_per_second);
                }
            }
        }
        report(edition.name, server, floor, batched);
    }

    std::printf("\n%-7s %-34s %12s %12s %12s %12s\n", "edition", "deliveries/s to a floor bound alike", "0.0.0.0",
                ":: IPv4", ":: IPv6", "IPv6 floor");
    for (std::size_t e = 0; e < std::size(editions); ++e) {
        std::printf("%-7s %-34s", editions[e].name, "relay, median ratio");
        for (const std::vector<double>& ratios : on_any[e]) std::printf(" %12.2f", median(ratios));
        std::printf(" %12.2f\n", median(ipv6_floor[e]));
    }

    std::printf("\n%-7s %-34s %12s\n", "edition", "fair share under a flood", "paced lines heard (%)");
    for (const auto& edition : editions) {
        for (const Flood& flood : FLOODS) {
            std::printf("%-7s %-34s %12.0f\n", edition.name, flood.what, fair_share(edition.server, flood));
        }
    }

    std::printf("\n%-7s %-34s %12s %12s\n", "edition", "forgers", "bytes/byte", "lines (%)");
    for (const auto& edition : editions) {
        const double flood = share_during_report_flood(edition.server);
        std::printf("%-7s %-34s %12.2f ", edition.name, "per slot; paced, ICMP flood",
                    forged_bytes_per_byte(edition.server));
        if (flood < 0) {
            std::printf("%12s\n", "(not root)");
        } else {
            std::printf("%12.0f\n", flood);
        }
    }

    std::printf("\n%-7s %-34s %12s %12s\n", "edition", "client CPU while idle for 2 s (ms)", "at prompt", "receiving");
    for (const auto& [name, client] : {std::pair{"plain", PLAIN_CLIENT}, std::pair{"styled", STYLED_CLIENT}}) {
        const auto [at_prompt, receiving] = client_idle_cpu_ms(client);
        std::printf("%-7s %-34s %12.3f %12.3f\n", name, "", at_prompt, receiving);
    }
    return 0;
}
