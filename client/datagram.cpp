#include "client/datagram.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <linux/sock_diag.h>

namespace {

// A connected socket reports an earlier datagram's "port unreachable" on the
// next call and drops that call's datagram; the report is used up by then, so
// one more try sends it.
constexpr int SEND_ATTEMPTS = 3;

// Room for the lines that come while the client is stopped (Ctrl-Z) or
// starved of the processor. The system doubles what it grants, for its
// bookkeeping, and counts a datagram of 1024 bytes as 2304: 4 MiB hold 3640
// lines, six minutes at ten a second. It caps the request at
// net.core.rmem_max (208 KiB on many systems: 184 lines, against 92 for
// not asking) unless the process may pass the cap, a privilege a client has
// no need of; what the buffer could not hold is counted and told.
constexpr int RECEIVE_BUFFER_BYTES = 4 << 20;

}  // namespace

void receive_setup(int socket)
{
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER_BYTES, sizeof RECEIVE_BUFFER_BYTES);
    setsockopt(socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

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

ssize_t receive_datagram(int socket, char* buffer, std::size_t size, std::uint32_t* dropped)
{
    for (;;) {
        std::memset(buffer, 0, size);
        iovec part{buffer, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = recvmsg(socket, &message, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0) return received;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL) {
                std::memcpy(dropped, CMSG_DATA(header), sizeof *dropped);
            }
        }
        return received;
    }
}

std::uint32_t dropped_now(int socket)
{
    std::uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof memory;
    if (getsockopt(socket, SOL_SOCKET, SO_MEMINFO, memory, &size) < 0) return 0;
    return memory[SK_MEMINFO_DROPS];
}
