#include "tests/harness/rebinder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

Rebinder::Rebinder(std::uint16_t server) : server_port(server)
{
    outer = std::make_unique<UdpPeer>("127.0.0.2");
    outer_at = "127.0.0.2";
    forwarding = std::thread([this] { forward(); });
}

Rebinder::~Rebinder()
{
    stop = true;
    forwarding.join();
}

void Rebinder::rebind(const std::string& address)
{
    auto fresh = std::make_unique<UdpPeer>(address);
    const std::lock_guard<std::mutex> held(lock);
    forgotten.push_back(std::move(outer));
    outer = std::move(fresh);
    outer_at = address;
}

void Rebinder::inject(std::string_view bytes) const { inner.send_raw(client_port, bytes); }

std::string Rebinder::outer_address() const
{
    const std::lock_guard<std::mutex> held(lock);
    return outer_at;
}

std::uint16_t Rebinder::outer_port() const
{
    const std::lock_guard<std::mutex> held(lock);
    return outer->port;
}

void Rebinder::forward()
{
    char buffer[4096];
    while (!stop) {
        std::unique_lock<std::mutex> held(lock);
        pollfd fds[2] = {{inner.fd, POLLIN, 0}, {outer->fd, POLLIN, 0}};
        held.unlock();
        if (poll(fds, 2, 20) <= 0) continue;
        held.lock();
        // Raw, as a NAT forwards: seals and all.
        if ((fds[0].revents & POLLIN) != 0) {
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = recvfrom(inner.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n >= 0) {
                client_port = ntohs(from.sin_port);
                outer->send_raw(server_port, {buffer, static_cast<std::size_t>(n)});
            }
        }
        if ((fds[1].revents & POLLIN) != 0 && fds[1].fd == outer->fd) {
            const ssize_t n = recv(outer->fd, buffer, sizeof buffer, 0);
            if (n >= 0 && client_port != 0) inner.send_raw(client_port, {buffer, static_cast<std::size_t>(n)});
        }
    }
}
