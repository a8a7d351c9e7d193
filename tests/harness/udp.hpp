// A loopback UDP socket on the test's side: a participant talking to a real
// server, or a server that a real client talks to.
#pragma once

#include "protocol/seal.hpp"
#include "tests/harness/process.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Datagram {
    std::string bytes;  // without its seal, when it came with one
    bool sealed = false;
    Seal seal{};
    std::uint16_t from_port = 0;
    std::string from_address;     // as inet_ntop writes it: 127.0.0.1, ::1
    std::int64_t arrived_ns = 0;  // kernel receive time, to compare arrival order across sockets
};

struct UdpPeer {
    int fd = -1;
    std::uint16_t port = 0;
    int family = 0;  // AF_INET, or AF_INET6 for a peer on ::1
    // The server's notices of who comes and goes reach every participant:
    // receive and silent_for pass over them into `notices` unless a test
    // asks to hear them as any other datagram.
    bool hears_notices = false;
    mutable std::vector<std::string> notices;
    // The session a server of this system started with its welcome (log_in
    // keeps it): from then on, as a client of this system does, the peer
    // seals every datagram it sends to that server's port, by its size: a
    // login at 50 bytes, anything else a line.
    mutable std::string token;
    mutable std::uint32_t run = 0;
    mutable std::uint16_t server_port = 0;
    // As a client of this system does, receive answers its server's
    // challenge (which it passes over) with a reply of the same number,
    // unless a test stands for a client that no longer answers.
    bool answers_challenges = true;
    // A relay that numbers its lines sends a session acknowledgements, newest
    // counts and counts of lines gone, seals alone: the peer, which numbers
    // nothing, passes over them unless a test asks to hear them.
    bool hears_numbering = false;

    UdpPeer();                                     // bound to 127.0.0.1 on a port of the system's choosing
    explicit UdpPeer(const std::string& address);  // bound to that loopback address instead: 127.x.y.z or ::1
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;
    ~UdpPeer();

    // To 127.0.0.1, or ::1 from a peer on ::1.
    void send_to(std::uint16_t to_port, std::string_view bytes) const;
    // To another loopback address of the peer's family.
    void send_to(const std::string& address, std::uint16_t to_port, std::string_view bytes) const;
    // Exactly bytes, never sealed: what a peer of another make, or a forger, sends.
    void send_raw(std::uint16_t to_port, std::string_view bytes) const;
    // Bytes sealed as kind, with the peer's session.
    void send_sealed(std::uint16_t to_port, SealKind kind, std::string_view bytes, std::uint64_t number = 0) const;
    // A datagram's seal is taken off and kept beside its bytes.
    std::optional<Datagram> receive(Millis timeout = PATIENCE) const;
    // The next datagram, whatever it is (but the numbering's seals alone, as above).
    std::optional<Datagram> receive_any(Millis timeout = PATIENCE) const;
    // True when nothing arrives within the given time.
    bool silent_for(Millis how_long) const;
    // Connects the socket to its own address: it keeps its port from every
    // other socket, yet takes no datagram from anyone, so that each one sent
    // to it draws "port unreachable" as a closed port would.
    void refuse_all() const;
    // Asks for a receive buffer of this size, as a busy server's might be.
    void set_receive_buffer(int bytes) const;
};

// Whether bytes are a notice of the server's own: who is here, who left,
// who tried a name (sent at its text's length, never at a line's).
bool is_notice(std::string_view bytes);

// A loopback port a program under test has left, held so that no other test
// takes it meanwhile. Connected to itself, the socket takes no datagram, so
// each one sent there draws "port unreachable", as a closed port would.
struct HeldPort {
    int fd = -1;
    explicit HeldPort(std::uint16_t port);  // fd stays -1 when the port is taken already
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    ~HeldPort();
    void release();
};

// A port that was free a moment ago, for a program under test to bind.
std::uint16_t free_udp_port();

// Sends bytes as a UDP datagram from the given loopback address and port (of
// IPv4, or ::1, to ::1), as a forger would, through a raw socket (which
// takes privileges).
void send_forged(const std::string& from_address, std::uint16_t from_port, std::uint16_t to_port,
                 std::string_view bytes);

// Forges an ICMP "port unreachable" that the host at from_address sends, as
// if it had refused a datagram from 127.0.0.1:source_port to
// 127.0.0.1:destination_port (which takes privileges).
void send_forged_unreachable(const std::string& from_address, std::uint16_t source_port,
                             std::uint16_t destination_port);

// Forges count such reports from from_address, each quoting a datagram from
// 127.0.0.1:source_port to destination_address:destination_port, as fast as
// the system takes them (which takes privileges).
void flood_forged_unreachable(const std::string& from_address, std::uint16_t source_port,
                              const std::string& destination_address, std::uint16_t destination_port, long count);

// Whether this host has an IPv6 loopback address to test with.
bool ipv6_loopback();

// Whether some socket of this host has bound the UDP port on 127.0.0.1, ::1 or an any address.
bool udp_port_bound(std::uint16_t port);

// Datagrams the system dropped, for a full receive buffer, at the sockets
// bound to the UDP port so.
std::uint64_t udp_drops(std::uint16_t port);

// The bytes followed by their seal, of kind with token, run, number,
// previous and acked.
std::string sealed(std::string_view bytes, SealKind kind, std::string_view token, std::uint32_t run = 1,
                   std::uint64_t number = 0, std::uint64_t previous = 0, std::uint64_t acked = 0);

// The text of a datagram: its bytes up to the first NUL byte.
std::string text_of(const std::string& bytes);

// A datagram of exactly size bytes: text, then NUL bytes.
std::string padded(std::string_view text, std::size_t size);
