#include "client/datagram.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// A connected socket reports an earlier datagram's "port unreachable" on the
// next call and drops that call's datagram; the report is used up by then, so
// one more try sends it.
constexpr int SEND_ATTEMPTS = 3;

}  // namespace

Sent send_datagram(int socket, const char* buffer, std::size_t size)
{
    Sent sent{false};
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        if (send(socket, buffer, size, 0) >= 0) return sent;
        if (errno == ECONNREFUSED) sent.refused = true;
        if (errno != EINTR && errno != ECONNREFUSED) return sent;
    }
    return sent;
}

ssize_t receive_datagram(int socket, char* buffer, std::size_t size)
{
    for (;;) {
        std::memset(buffer, 0, size);
        const ssize_t received = recv(socket, buffer, size, MSG_DONTWAIT);
        if (received >= 0 || errno != EINTR) return received;
    }
}
