#include "protocol/datagram.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// A connected socket reports an earlier datagram's "port unreachable" on the
// next call and drops that call's datagram; the report is used up by then, so
// one more try sends it.
constexpr int SEND_ATTEMPTS = 3;

}  // namespace

bool send_datagram(int socket, const char* buffer, std::size_t size, const sockaddr_in* to)
{
    const auto* address = reinterpret_cast<const sockaddr*>(to);
    const socklen_t address_size = to != nullptr ? sizeof *to : 0;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        if (sendto(socket, buffer, size, 0, address, address_size) >= 0) return true;
        if (errno != EINTR && errno != ECONNREFUSED) return false;
    }
    return false;
}

ssize_t receive_datagram(int socket, char* buffer, std::size_t size, sockaddr_in* from)
{
    for (;;) {
        std::memset(buffer, 0, size);
        socklen_t from_size = sizeof *from;
        const ssize_t received = recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr*>(from),
                                          from != nullptr ? &from_size : nullptr);
        if (received >= 0 || errno != EINTR) return received;
    }
}
