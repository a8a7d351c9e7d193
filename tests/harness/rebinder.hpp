// A NAT between a client under test and its server: it forwards each
// datagram from the client to the server from an outer socket of its own,
// and each answer back, and can rebind, as a NAT does after a quiet spell or
// a laptop does on another network: from then on the client's datagrams
// reach the server from another address and port.
#pragma once

#include "tests/harness/udp.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Rebinder {
    UdpPeer inner;  // the client's server address is this one's port
    std::uint16_t server_port;

    explicit Rebinder(std::uint16_t server_port);  // forwarding from 127.0.0.2 at first
    Rebinder(const Rebinder&) = delete;
    Rebinder& operator=(const Rebinder&) = delete;
    ~Rebinder();

    // From now on the client's datagrams leave from a new port of address
    // (a loopback one); what comes to the old port is dropped unread, as a
    // NAT drops what comes to a mapping it forgot.
    void rebind(const std::string& address);
    // Sends bytes to the client from the server's address as the client
    // knows it: what a forger off the path can send.
    void inject(std::string_view bytes) const;
    // The outer address and port the server sees now.
    std::string outer_address() const;
    std::uint16_t outer_port() const;

private:
    void forward();
    std::unique_ptr<UdpPeer> outer;
    std::vector<std::unique_ptr<UdpPeer>> forgotten;
    std::string outer_at;
    std::atomic<std::uint16_t> client_port{0};
    mutable std::mutex lock;
    std::atomic<bool> stop{false};
    std::thread forwarding;
};
