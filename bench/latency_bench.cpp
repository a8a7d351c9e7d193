// Measures a line's delivery time, from the writer's Enter to each reader's
// screen, on a network that loses packets and delays them, for this chat
// and, side by side in the same run, for an IRC server (Debian's ngircd) and
// `ncat --chat`, both over TCP, on the same link.
//
// The run moves into a private network namespace (as root), where nothing
// can leave its loopback. A relay of the benchmark's own sits between the
// participants and each server and holds every datagram and every TCP
// chunk for the delay, each way; nft drops the given share of the packets
// between that relay and the server, each way. Lines go one at a time,
// from each participant in turn; a line not on every reader's screen within
// the patience is lost.
//
//   latency_bench [lines] [loss percent] [delay ms]    (as root; needs nft, ngircd and ncat)
#include "tests/harness/lossy_network.hpp"
#include "tests/harness/process.hpp"
#include "tests/harness/udp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PARTICIPANTS = 3;
constexpr auto LINE_PATIENCE = std::chrono::seconds(5);
constexpr auto BETWEEN_LINES = std::chrono::milliseconds(100);

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int bound_socket(int type, std::uint16_t* port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        std::perror("latency_bench: socket");
        std::exit(1);
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// ---- the delaying relay ------------------------------------------------------

// What the relay holds: bytes for a socket, due then (to an address for UDP).
struct Held {
    Clock::time_point due;
    int fd;
    sockaddr_in to;  // port 0 for a TCP socket
    std::string bytes;
};

// Forwards UDP from participants to one server, each participant from an
// outer socket of its own, and TCP connections to another, holding all for
// the delay. A thread of the benchmark, stopped with it.
struct Delayer {
    std::chrono::milliseconds delay{0};
    std::uint16_t server_port = 0;  // where it all goes
    bool udp = true;
    int listening = -1;
    std::uint16_t port = 0;                 // where the participants go
    std::map<int, int> peer;                // TCP: each side's other side; UDP: outer socket to ...
    std::map<int, sockaddr_in> client_of;   // UDP: outer socket -> the participant it stands for
    std::map<std::uint16_t, int> outer_of;  // UDP: participant port -> outer socket
    std::deque<Held> held;
    std::atomic<bool> stop{false};
    std::thread thread;

    void start(std::chrono::milliseconds hold_for, std::uint16_t to_port, bool datagrams)
    {
        delay = hold_for;
        server_port = to_port;
        udp = datagrams;
        listening = bound_socket(udp ? SOCK_DGRAM : SOCK_STREAM, &port);
        if (!udp) listen(listening, 16);
        thread = std::thread([this] { run(); });
    }

    void finish()
    {
        stop = true;
        thread.join();
        for (const auto& [fd, other] : peer) close(fd);
        for (const auto& [fd, client] : client_of) close(fd);
        close(listening);
    }

    void hold(int fd, const sockaddr_in& to, const char* bytes, std::size_t size)
    {
        held.push_back({Clock::now() + delay, fd, to, std::string(bytes, size)});
    }

    void take(int fd)
    {
        char buffer[65536];
        if (fd == listening && !udp) {
            const int inner = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            const int outer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in to = loopback(server_port);
            if (inner < 0 || connect(outer, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
            peer[inner] = outer;
            peer[outer] = inner;
            return;
        }
        if (fd == listening) {
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0) return;
            int& outer = outer_of[ntohs(from.sin_port)];
            if (outer == 0) {
                std::uint16_t unused = 0;
                outer = bound_socket(SOCK_DGRAM, &unused);
                client_of[outer] = from;
            }
            hold(outer, loopback(server_port), buffer, static_cast<std::size_t>(n));
            return;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (udp) {
            if (n >= 0) hold(listening, client_of[fd], buffer, static_cast<std::size_t>(n));
        } else if (n > 0) {
            hold(peer[fd], {}, buffer, static_cast<std::size_t>(n));
        }
    }

    void run()
    {
        while (!stop) {
            std::vector<pollfd> fds{{listening, POLLIN, 0}};
            for (const auto& [fd, other] : peer) fds.push_back({fd, POLLIN, 0});
            for (const auto& [fd, client] : client_of) fds.push_back({fd, POLLIN, 0});
            int wait_ms = 10;
            if (!held.empty()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(held.front().due - Clock::now());
                wait_ms = std::clamp(static_cast<int>(left.count()), 0, 10);
            }
            if (poll(fds.data(), fds.size(), wait_ms) > 0) {
                for (const pollfd& f : fds) {
                    if ((f.revents & (POLLIN | POLLHUP)) != 0) take(f.fd);
                }
            }
            while (!held.empty() && held.front().due <= Clock::now()) {
                const Held& h = held.front();
                if (h.to.sin_port != 0) {
                    sendto(h.fd, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&h.to),
                           sizeof h.to);
                } else {
                    [[maybe_unused]] const ssize_t sent = send(h.fd, h.bytes.data(), h.bytes.size(), MSG_NOSIGNAL);
                }
                held.pop_front();
            }
        }
    }
};

// ---- participants ------------------------------------------------------------

// One participant of a chat under measure: what it types goes in, what its
// screen shows comes out.
struct Participant {
    std::function<void(const std::string&)> say;
    int screen;  // to read what it shows
    std::string shown;
};

// The participant's screen since the last look, without waiting.
void look(Participant* p)
{
    char buffer[65536];
    for (ssize_t n; (n = read(p->screen, buffer, sizeof buffer)) > 0;)
        p->shown.append(buffer, static_cast<std::size_t>(n));
}

struct Figures {
    std::vector<double> ms;  // each delivery's time
    int lost = 0;            // deliveries not seen within the patience
};

// Lines from each participant in turn, one at a time; each is timed from its
// writer's Enter to each other participant's screen.
Figures measure(std::vector<Participant>& crowd, int lines)
{
    Figures f;
    for (int line = 0; line < lines; ++line) {
        const std::size_t writer = static_cast<std::size_t>(line) % crowd.size();
        const std::string token = "<L" + std::to_string(line) + ">";
        for (Participant& p : crowd) look(&p);
        const auto begin = Clock::now();
        crowd[writer].say(token);
        std::vector<bool> seen(crowd.size(), false);
        seen[writer] = true;
        std::size_t waiting = crowd.size() - 1;
        while (waiting > 0 && Clock::now() - begin < LINE_PATIENCE) {
            std::vector<pollfd> fds;
            for (std::size_t i = 0; i < crowd.size(); ++i) fds.push_back({crowd[i].screen, POLLIN, 0});
            poll(fds.data(), fds.size(), 5);
            for (std::size_t i = 0; i < crowd.size(); ++i) {
                if (seen[i]) continue;
                look(&crowd[i]);
                if (crowd[i].shown.find(token) == std::string::npos) continue;
                seen[i] = true;
                --waiting;
                f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            }
        }
        f.lost += static_cast<int>(waiting);
        std::this_thread::sleep_for(BETWEEN_LINES);
    }
    return f;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void report(const char* what, const Figures& f)
{
    std::printf("%-28s %10.1f %10.1f %10zu %10d\n", what, percentile(f.ms, 0.5), percentile(f.ms, 0.99), f.ms.size(),
                f.lost);
    std::fflush(stdout);
}

// A TCP connection to port, non-blocking to read.
int connected(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return -1;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

void write_all(int fd, const std::string& text)
{
    [[maybe_unused]] const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

bool wait_for(Participant* p, const std::string& needle)
{
    const auto begin = Clock::now();
    while (Clock::now() - begin < std::chrono::seconds(10)) {
        look(p);
        if (p->shown.find(needle) != std::string::npos) return true;
        pollfd wait{p->screen, POLLIN, 0};
        poll(&wait, 1, 20);
    }
    return false;
}

// Waits until something listens at the TCP port: read off the system's
// table, since a connection made and closed to find out would make ncat
// quit (its peer gone before it asks who it was).
bool listening_at(std::uint16_t port)
{
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    for (int i = 0; i < 500; ++i) {
        std::ifstream table("/proc/net/tcp");
        for (std::string line; std::getline(table, line);) {
            // local address, remote address, state: 0A is LISTEN
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && (local + " ").find(wanted) != std::string::npos) return true;
        }
        usleep(10000);
    }
    return false;
}

// A server, with nothing for its input and its output to nowhere.
pid_t start(const std::vector<std::string>& words, const std::string& directory)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// ---- the three chats ---------------------------------------------------------

Figures this_chat(const std::string& directory, int lines, std::chrono::milliseconds delay, int loss)
{
    const std::uint16_t port = free_udp_port();
    const pid_t server = start({PLAIN_SERVER, "127.0.0.1", std::to_string(port)}, directory);
    while (!udp_port_bound(port)) usleep(1000);
    Delayer path;
    path.start(delay, port, true);
    std::vector<Process> clients;
    std::vector<Participant> crowd;
    for (int i = 0; i < PARTICIPANTS; ++i)
        clients.push_back(spawn({PLAIN_CLIENT, "127.0.0.1", std::to_string(path.port)}));
    for (int i = 0; i < PARTICIPANTS; ++i) {
        Process* client = &clients[static_cast<std::size_t>(i)];
        fcntl(client->output, F_SETFL, O_NONBLOCK);
        crowd.push_back({[client](const std::string& text) { type(*client, text + "\n"); }, client->output, {}});
        type(*client, "p" + std::to_string(i) + "\n");
        if (!wait_for(&crowd.back(), "[+] logged in as")) std::fprintf(stderr, "latency_bench: p%d not welcomed\n", i);
    }
    set_loss(loss, {port});
    const Figures f = measure(crowd, lines);
    set_loss(0);
    clients.clear();
    path.finish();
    stop(server);
    return f;
}

// A chat over TCP that server serves at port: each participant connects
// through the delaying relay and joins as join makes it; then the lines.
Figures over_tcp(pid_t server, std::uint16_t port, const std::function<Participant(int fd, int i)>& join, int lines,
                 std::chrono::milliseconds delay, int loss)
{
    Figures f{{}, -1};
    if (listening_at(port)) {
        Delayer path;
        path.start(delay, port, false);
        std::vector<Participant> crowd;
        for (int i = 0; i < PARTICIPANTS; ++i) crowd.push_back(join(connected(path.port), i));
        // ncat greets no one: a moment lets it take every connection before the first line.
        usleep(300000);
        set_loss(loss, {port});
        f = measure(crowd, lines);
        set_loss(0);
        for (const Participant& p : crowd) close(p.screen);
        path.finish();
    }
    stop(server);
    return f;
}

std::uint16_t free_tcp_port()
{
    std::uint16_t port = 0;
    close(bound_socket(SOCK_STREAM, &port));
    return port;
}

Figures irc(const std::string& directory, int lines, std::chrono::milliseconds delay, int loss)
{
    const std::uint16_t port = free_tcp_port();
    const std::string config = directory + "/ngircd.conf";
    std::ofstream(config) << "[Global]\nName = bench.irc\nInfo = bench\nListen = 127.0.0.1\nPorts = " << port
                          << "\nServerUID = 65534\nServerGID = 65534\n[Limits]\nMaxConnectionsIP = 0\n"
                             "PingTimeout = 600\nPongTimeout = 600\n[Options]\nDNS = no\nIdent = no\nPAM = no\n";
    const pid_t server = start({"ngircd", "--nodaemon", "--config", config}, directory);
    const auto join = [](int fd, int i) {
        const std::string nick = "p" + std::to_string(i);
        Participant p{[fd](const std::string& text) { write_all(fd, "PRIVMSG #room :" + text + "\r\n"); }, fd, {}};
        write_all(fd, "NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\nJOIN #room\r\n");
        if (!wait_for(&p, " 366 ")) std::fprintf(stderr, "latency_bench: %s not in the channel\n", nick.c_str());
        return p;
    };
    return over_tcp(server, port, join, lines, delay, loss);
}

Figures ncat_chat(const std::string& directory, int lines, std::chrono::milliseconds delay, int loss)
{
    const std::uint16_t port = free_tcp_port();
    const pid_t server = start({"ncat", "--listen", "--chat", "127.0.0.1", std::to_string(port)}, directory);
    const auto join = [](int fd, int) {
        return Participant{[fd](const std::string& text) { write_all(fd, text + "\n"); }, fd, {}};
    };
    return over_tcp(server, port, join, lines, delay, loss);
}

}  // namespace

int main(int argc, char** argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 150;
    const int loss = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::chrono::milliseconds delay(argc > 3 ? std::atoi(argv[3]) : 25);
    signal(SIGPIPE, SIG_IGN);
    if (const std::string why_not = enter_private_network(); !why_not.empty()) {
        std::fprintf(stderr, "latency_bench: %s\n", why_not.c_str());
        return 1;
    }
    const std::string directory =
        std::filesystem::temp_directory_path() / ("latency-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::printf(
        "%d lines, one at a time from each of %d participants in turn; %d %% of packets lost and %lld ms of\n"
        "delay each way between the participants and the server\n\n",
        lines, PARTICIPANTS, loss, static_cast<long long>(delay.count()));
    std::printf("%-28s %10s %10s %10s %10s\n", "chat", "p50 (ms)", "p99 (ms)", "delivered", "lost");
    // Interleaved, so that what the machine does meanwhile falls on all three alike.
    Figures ours;
    Figures theirs_irc;
    Figures theirs_ncat;
    constexpr int ROUNDS = 3;
    const auto add = [](Figures* to, const Figures& f) {
        to->ms.insert(to->ms.end(), f.ms.begin(), f.ms.end());
        to->lost += f.lost;
    };
    for (int round = 0; round < ROUNDS; ++round) {
        add(&ours, this_chat(directory, lines / ROUNDS, delay, loss));
        add(&theirs_irc, irc(directory, lines / ROUNDS, delay, loss));
        add(&theirs_ncat, ncat_chat(directory, lines / ROUNDS, delay, loss));
    }
    report("this chat (UDP)", ours);
    report("IRC, ngircd (TCP)", theirs_irc);
    report("ncat --chat (TCP)", theirs_ncat);
    std::filesystem::remove_all(directory);
    return 0;
}
