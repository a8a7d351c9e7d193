// Measures what a room key costs the relay: the plain server with and
// without a key, in the same run, round by round, each with 64 participants
// streaming 1024-byte lines to the other 63 (keyed, each participant in a
// DTLS session of its own); then the handshakes a keyed server completes,
// one after another, per second of its processor time.
//
//   room_bench [rounds] [messages] [handshakes]
//
// The participants count deliveries by datagram, without opening them: the
// load generator then costs the same with and without a key, and the ratio
// is the relay's alone.
#include "bench/relay_process.hpp"
#include "protocol/room_wire.hpp"
#include "startup/key_file.hpp"
#include "tests/harness/udp.hpp"

#include <gnutls/dtls.h>
#include <gnutls/gnutls.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PARTICIPANTS = 64;
// Messages in flight at once: as the relay benchmark keeps, few enough that
// no receive buffer overflows.
constexpr long IN_FLIGHT = 8;
constexpr std::size_t LINE = 1024;

Relay start(bool keyed, const std::string& key_path)
{
    std::vector<std::string> words{PLAIN_SERVER};
    if (keyed) words.insert(words.end(), {"--key", key_path});
    words.push_back("127.0.0.1");
    return start_relay("room_bench", words, {"", -1, true});
}

int connected_socket(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int buffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    return fd;
}

struct Participant {
    int fd = -1;
    gnutls_session_t tls = nullptr;  // nullptr without a key
};

gnutls_psk_client_credentials_t credentials;

// A session of the room on fd, its handshake done (blocking, with the
// library's own retransmissions). Returns nullptr when it failed.
gnutls_session_t handshake(int fd)
{
    gnutls_session_t tls;
    gnutls_init(&tls, GNUTLS_CLIENT | GNUTLS_DATAGRAM | GNUTLS_NONBLOCK);
    gnutls_priority_set_direct(tls, ROOM_PRIORITY, nullptr);
    gnutls_credentials_set(tls, GNUTLS_CRD_PSK, credentials);
    gnutls_dtls_set_mtu(tls, ROOM_MTU);
    gnutls_transport_set_int(tls, fd);
    gnutls_handshake_set_timeout(tls, 5000);
    // Not blocking: the library's blocking wait lingers 50 ms over each
    // message of a flight that comes in datagrams of its own.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    int result;
    while ((result = gnutls_handshake(tls)) < 0 && gnutls_error_is_fatal(result) == 0) {
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, static_cast<int>(gnutls_dtls_get_timeout(tls)));
    }
    if (result < 0) {
        gnutls_deinit(tls);
        return nullptr;
    }
    return tls;
}

void send_to_relay(const Participant& p, const char* bytes, std::size_t size)
{
    if (p.tls != nullptr) {
        gnutls_record_send(p.tls, bytes, size);
    } else {
        send(p.fd, bytes, size, 0);
    }
}

std::vector<Participant> join(int port, bool keyed)
{
    std::vector<Participant> all;
    for (int i = 0; i < PARTICIPANTS; ++i) {
        Participant p;
        p.fd = connected_socket(port);
        if (keyed && (p.tls = handshake(p.fd)) == nullptr) {
            std::fprintf(stderr, "room_bench: a handshake failed\n");
            std::exit(1);
        }
        char login[50] = {};
        std::snprintf(login, sizeof login, "p%d", i);
        send_to_relay(p, login, sizeof login);
        all.push_back(p);
    }
    // The welcomes and notices are no deliveries.
    usleep(300000);
    char answer[2048];
    for (const Participant& p : all) {
        while (recv(p.fd, answer, sizeof answer, MSG_DONTWAIT) >= 0) {
        }
    }
    return all;
}

void leave(const std::vector<Participant>& all)
{
    for (const Participant& p : all) {
        if (p.tls != nullptr) gnutls_deinit(p.tls);
        close(p.fd);
    }
}

struct Figures {
    double deliveries_per_second;
    double cpu_us_per_delivery;
    long lost;
};

// Streams messages, participant s % 64 sending message s, keeping IN_FLIGHT
// messages' deliveries outstanding; a delivery is a line-sized datagram.
Figures stream(const std::vector<Participant>& all, long messages, pid_t relay)
{
    const long expected = messages * (PARTICIPANTS - 1);
    long sent = 0;
    long received = 0;
    char line[LINE] = {};
    char datagram[2048];
    std::vector<pollfd> wait;
    for (const Participant& p : all) wait.push_back({p.fd, POLLIN, 0});
    const double cpu_before = cpu_ns(relay);
    const auto begun = Clock::now();
    auto last = begun;
    while (received < expected) {
        while (sent < messages && sent * (PARTICIPANTS - 1) - received < IN_FLIGHT * (PARTICIPANTS - 1)) {
            std::snprintf(line, sizeof line, "seq:%ld", sent);
            send_to_relay(all[static_cast<std::size_t>(sent % PARTICIPANTS)], line, sizeof line);
            ++sent;
        }
        if (poll(wait.data(), wait.size(), 200) == 0) break;  // the rest was lost
        for (const pollfd& w : wait) {
            if ((w.revents & POLLIN) == 0) continue;
            ssize_t n;
            while ((n = recv(w.fd, datagram, sizeof datagram, MSG_DONTWAIT)) >= 0) {
                if (static_cast<std::size_t>(n) >= LINE) ++received;
            }
        }
        last = Clock::now();
    }
    const double seconds = std::chrono::duration<double>(last - begun).count();
    const double cpu = cpu_ns(relay) - cpu_before;
    return {received / seconds, cpu / 1000.0 / static_cast<double>(received), expected - received};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const long messages = argc > 2 ? std::atol(argv[2]) : 4000;
    const int handshakes = argc > 3 ? std::atoi(argv[3]) : 200;
    signal(SIGPIPE, SIG_IGN);

    char folder[] = "/tmp/room-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string key_path = std::string(folder) + "/room.key";
    RoomKey key{};
    if (write_new_key_file(key_path.c_str()) != nullptr || read_key_file(key_path.c_str(), &key) != nullptr) return 1;
    gnutls_global_init();
    gnutls_psk_allocate_client_credentials(&credentials);
    gnutls_datum_t datum{key.bytes, ROOM_KEY_SIZE};
    gnutls_psk_set_client_credentials(credentials, ROOM_IDENTITY, &datum, GNUTLS_PSK_KEY_RAW);

    if (rounds < 1) return 2;
    std::vector<double> ratios;
    std::vector<double> cpu_ratios;
    std::printf("round  unkeyed/s  keyed/s  ratio  CPU us/delivery unkeyed  keyed  lost\n");
    for (int round = 0; round < rounds; ++round) {
        Figures figures[2];
        // Which goes first alternates by round.
        for (int turn = 0; turn < 2; ++turn) {
            const bool keyed = (turn + round) % 2 == 1;
            const Relay relay = start(keyed, key_path);
            const std::vector<Participant> all = join(relay.port, keyed);
            figures[keyed ? 1 : 0] = stream(all, messages, relay.pid);
            leave(all);
            stop_relay(relay);
        }
        const double ratio = figures[1].deliveries_per_second / figures[0].deliveries_per_second;
        ratios.push_back(ratio);
        cpu_ratios.push_back(figures[1].cpu_us_per_delivery / figures[0].cpu_us_per_delivery);
        std::printf("%5d  %9.0f  %7.0f  %5.2f  %22.2f  %5.2f  %ld+%ld\n", round, figures[0].deliveries_per_second,
                    figures[1].deliveries_per_second, ratio, figures[0].cpu_us_per_delivery,
                    figures[1].cpu_us_per_delivery, figures[0].lost, figures[1].lost);
    }
    std::printf("median keyed/unkeyed deliveries a second: %.2f; CPU per delivery: %.2f\n", median(ratios),
                median(cpu_ratios));

    // Handshakes one after another, each from a socket of its own: the
    // cookie, the key exchange, the session's place.
    const Relay relay = start(true, key_path);
    const double cpu_before = cpu_ns(relay.pid);
    const auto begun = Clock::now();
    int done = 0;
    for (int i = 0; i < handshakes; ++i) {
        const int fd = connected_socket(relay.port);
        if (gnutls_session_t tls = handshake(fd)) {
            ++done;
            gnutls_deinit(tls);
        }
        close(fd);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    const double cpu_seconds = (cpu_ns(relay.pid) - cpu_before) / 1e9;
    std::printf("handshakes: %d of %d; %.0f a second, %.0f a second of the server's processor time\n", done, handshakes,
                done / seconds, done / cpu_seconds);
    const int fd = connected_socket(relay.port);
    if (gnutls_session_t tls = handshake(fd)) {
        std::printf("cipher: %s\n", gnutls_cipher_get_name(gnutls_cipher_get(tls)));
        gnutls_deinit(tls);
    }
    close(fd);
    stop_relay(relay);
    unlink(key_path.c_str());
    rmdir(folder);
    return 0;
}
