#include "server/server_socket.hpp"

#include "server/gone_report.hpp"
#include "server/room_sessions.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <linux/errqueue.h>
#include <linux/sock_diag.h>

namespace {

// Room in the receive buffer for bursts from many participants at once. The
// system caps the request at net.core.rmem_max and doubles what it grants,
// for its own bookkeeping: 8 MiB where that allows 4 MiB.
constexpr int RECEIVE_BUFFER_BYTES = 4 << 20;

// While the report of an earlier datagram is pending, the next send fails
// with it and its datagram is not sent: the reports are taken and the send
// tried again. A flood of forged reports can refill the queue between two
// tries; this many tries bound the time one delivery can take.
constexpr int SEND_ATTEMPTS = 64;

Address bound_address;
bool serves_ipv6;   // the socket is of IPv6, and knows IPv4 peers mapped
bool bound_to_any;  // every datagram says where it came to, and the answer leaves from there

// Deliveries skipped because the system had no route to them.
std::uint64_t skipped;

// A send did not go whole since the reports were last taken: it may have
// met the report of an earlier datagram, which is then still queued (a batch
// that stops short does not even say why).
bool reports_queued;

// Participants reported gone by reports taken while sending, for the loop
// to free; beyond this many, a participant draws another report later.
constexpr std::size_t GONE_KEPT = 64;

struct Gone {
    Address addresses[GONE_KEPT];
    std::size_t count;
};

Gone gone;

// Whether a send failed for the report of an earlier datagram, which the
// system gives the next send: then another try sends it. Nothing listening
// is never a send's own error; an unreachable host or network is when no
// report is queued.
bool reported_earlier(int socket, int error)
{
    if (error == EINTR || error == ECONNREFUSED) return true;
    if (!report_error(error)) return false;
    char ignored[1];
    iovec part{ignored, sizeof ignored};
    msghdr peek{};
    peek.msg_iov = &part;
    peek.msg_iovlen = 1;
    return recvmsg(socket, &peek, MSG_ERRQUEUE | MSG_PEEK | MSG_DONTWAIT) >= 0;
}

// Control data carrying the local address of one datagram, and on a
// receive the count of datagrams dropped for a full buffer. A socket of
// IPv6 reports an IPv4 datagram's local address both ways.
struct LocalAddressControl {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(in6_pktinfo)) +
                                CMSG_SPACE(sizeof(std::uint32_t))];
};

// One control message of the given level and type, holding size bytes of data.
void put_control(msghdr* message, int level, int type, const void* data, std::size_t size)
{
    message->msg_controllen = CMSG_SPACE(size);
    cmsghdr* header = CMSG_FIRSTHDR(message);
    header->cmsg_level = level;
    header->cmsg_type = type;
    header->cmsg_len = CMSG_LEN(size);
    std::memcpy(CMSG_DATA(header), data, size);
}

void set_local_address(msghdr* message, LocalAddressControl* control, const LocalAddress& local)
{
    // Bound to one address, the system sends from it: no control message is needed.
    if (!bound_to_any) {
        message->msg_control = nullptr;
        message->msg_controllen = 0;
        return;
    }
    std::memset(control, 0, sizeof *control);
    message->msg_control = control->bytes;
    if (serves_ipv6) {
        // An IPv4 peer's too: the system takes its local address mapped.
        in6_pktinfo info{};
        info.ipi6_addr = local.address;
        info.ipi6_ifindex = local.interface;
        put_control(message, IPPROTO_IPV6, IPV6_PKTINFO, &info, sizeof info);
    } else {
        in_pktinfo info{};
        info.ipi_spec_dst = ipv4_of(local.address);
        put_control(message, IPPROTO_IP, IP_PKTINFO, &info, sizeof info);
    }
}

// The count of datagrams the system dropped, as a receive reports it; the
// previous count when the receive says nothing of it.
std::uint32_t overflows_of(msghdr* message, std::uint32_t previous)
{
    for (cmsghdr* header = CMSG_FIRSTHDR(message); header != nullptr; header = CMSG_NXTHDR(message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL) {
            std::uint32_t count = 0;
            std::memcpy(&count, CMSG_DATA(header), sizeof count);
            return count;
        }
    }
    return previous;
}

LocalAddress local_address_of(msghdr* message)
{
    LocalAddress local{};
    for (cmsghdr* header = CMSG_FIRSTHDR(message); header != nullptr; header = CMSG_NXTHDR(message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(header), sizeof info);
            // The address to answer from: the header's destination may be a
            // broadcast address, which no datagram can leave from. An IPv4
            // datagram to a socket of IPv6 says it this way too, and this
            // way is the one to answer from.
            return {mapped_ipv4(info.ipi_spec_dst), 0};
        }
        if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(header), sizeof info);
            local = {info.ipi6_addr, info.ipi6_ifindex};
        }
    }
    return local;  // all zero when unknown: the system chooses, as for any send
}

// Headers for one call of either direction.
constexpr std::size_t MESSAGES = RECEIVE_BATCH > SEND_BATCH ? RECEIVE_BATCH : SEND_BATCH;

struct Messages {
    mmsghdr headers[MESSAGES];
    iovec parts[MESSAGES][2];  // a datagram, and its seal when it has one
    LocalAddressControl controls[MESSAGES];
    char records[SEND_BATCH][ROOM_MTU];  // with a key, each delivery as its session's record
};

Messages messages;

// A full batch may have left datagrams waiting: how many bytes of them tells
// whether the relay keeps up, before the buffer overflows. Asked only then,
// so that a relay that keeps up makes no call for it.
void measure_backlog(int socket, ReceiveBatch* batch)
{
    batch->waiting_bytes = 0;
    batch->buffer_bytes = 0;
    if (batch->count < RECEIVE_BATCH) return;
    std::uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof memory;
    if (getsockopt(socket, SOL_SOCKET, SO_MEMINFO, memory, &size) < 0) return;
    batch->waiting_bytes = memory[SK_MEMINFO_RMEM_ALLOC];
    batch->buffer_bytes = memory[SK_MEMINFO_RCVBUF];
}

}  // namespace

void server_socket_setup(int socket, const Address& bound)
{
    bound_address = bound;
    serves_ipv6 = bound.any.sa_family == AF_INET6;
    bound_to_any = unspecified_host(bound);
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER_BYTES, sizeof RECEIVE_BUFFER_BYTES);
    // Bound to one address, every datagram came to it, and lines leave from it.
    if (bound_to_any) setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (bound_to_any && serves_ipv6) setsockopt(socket, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
    // A socket of IPv6 takes the reports of its IPv4 peers too, as asked this way.
    setsockopt(socket, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    if (serves_ipv6) setsockopt(socket, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    setsockopt(socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

int receive_batch(int socket, ReceiveBatch* batch)
{
    // Without a key, what a datagram of this system can be; with one, its record.
    const std::size_t receive_size = room_keyed() ? RECEIVE_SIZE : SEALED_MESSAGE_SIZE;
    for (std::size_t i = 0; i < RECEIVE_BATCH; ++i) {
        msghdr& header = messages.headers[i].msg_hdr;
        header = {};
        batch->arrivals[i].source = {};
        header.msg_name = &batch->arrivals[i].source;
        header.msg_namelen = sizeof batch->arrivals[i].source;
        messages.parts[i][0] = {batch->buffers[i], receive_size};
        header.msg_iov = messages.parts[i];
        header.msg_iovlen = 1;
        header.msg_control = messages.controls[i].bytes;
        header.msg_controllen = sizeof messages.controls[i].bytes;
    }
    int received = 0;
    do {
        received = recvmmsg(socket, messages.headers, RECEIVE_BATCH, MSG_DONTWAIT, nullptr);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return -1;
    for (int i = 0; i < received; ++i) {
        const std::size_t length = messages.headers[i].msg_len;
        // As if cleared before the receive: zeros after the datagram's bytes.
        std::memset(batch->buffers[i] + length, 0, RECEIVE_SIZE - length);
        batch->arrivals[i].local = local_address_of(&messages.headers[i].msg_hdr);
        batch->arrivals[i].length = length;
        batch->arrivals[i].cut = (messages.headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        batch->overflows = overflows_of(&messages.headers[i].msg_hdr, batch->overflows);
    }
    batch->count = static_cast<std::size_t>(received);
    measure_backlog(socket, batch);
    return received;
}

void send_each(int socket, const Delivery* each, std::size_t count)
{
    const bool keyed = room_keyed();
    for (std::size_t first = 0; first < count; first += SEND_BATCH) {
        const std::size_t given = count - first < SEND_BATCH ? count - first : SEND_BATCH;
        std::size_t n = 0;
        for (std::size_t i = 0; i < given; ++i) {
            msghdr& header = messages.headers[n].msg_hdr;
            header = {};
            const Delivery& delivery = each[first + i];
            header.msg_name = const_cast<Address*>(delivery.to.address);
            header.msg_namelen = address_size(*delivery.to.address);
            messages.parts[n][0] = {const_cast<char*>(delivery.datagram), delivery.size};
            messages.parts[n][1] = {const_cast<char*>(delivery.seal), SEAL_SIZE};
            header.msg_iov = messages.parts[n];
            header.msg_iovlen = delivery.seal == nullptr ? 1 : 2;
            if (keyed) {
                // Nothing goes to an address without a session.
                const std::size_t size = room_seal(*delivery.to.address, delivery.datagram, delivery.size,
                                                   delivery.seal, messages.records[n]);
                if (size == 0) continue;
                messages.parts[n][0] = {messages.records[n], size};
                header.msg_iovlen = 1;
            }
            set_local_address(&header, &messages.controls[n], delivery.to.local);
            ++n;
        }
        std::size_t sent = 0;
        int attempts = 0;
        while (sent < n) {
            const int result = sendmmsg(socket, messages.headers + sent, static_cast<unsigned>(n - sent), 0);
            if (result < static_cast<int>(n - sent)) reports_queued = true;
            if (result > 0) {
                sent += static_cast<std::size_t>(result);
                attempts = 0;
                continue;
            }
            if (reported_earlier(socket, errno)) {
                take_reports(socket);
                if (++attempts < SEND_ATTEMPTS) continue;
            } else {
                ++skipped;
            }
            ++sent;  // this destination alone is skipped
            attempts = 0;
        }
    }
}

void send_answer(int socket, const char* datagram, std::size_t size, const Address& to, const LocalAddress& local,
                 const char* seal)
{
    if (room_keyed()) {
        char record[ROOM_MTU];
        const std::size_t sealed = room_seal(to, datagram, size, seal, record);
        if (sealed != 0) send_clear(socket, record, sealed, to, local);
        return;
    }
    msghdr header{};
    iovec parts[2] = {{const_cast<char*>(datagram), size}, {const_cast<char*>(seal), SEAL_SIZE}};
    header.msg_name = const_cast<Address*>(&to);
    header.msg_namelen = address_size(to);
    header.msg_iov = parts;
    header.msg_iovlen = seal == nullptr ? 1 : 2;
    LocalAddressControl control;
    set_local_address(&header, &control, local);
    // A send that meets the pending report of an earlier datagram fails
    // without going: it is tried once more after the reports are taken.
    // Otherwise an answer that does not go is not tried again.
    if (sendmsg(socket, &header, 0) >= 0 || !reported_earlier(socket, errno)) return;
    take_reports(socket);
    sendmsg(socket, &header, 0);
}

void send_clear(int socket, const char* datagram, std::size_t size, const Address& to, const LocalAddress& local)
{
    msghdr header{};
    iovec part{const_cast<char*>(datagram), size};
    header.msg_name = const_cast<Address*>(&to);
    header.msg_namelen = address_size(to);
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    LocalAddressControl control;
    set_local_address(&header, &control, local);
    // Not tried again either: a record lost is sent again by its session,
    // and a refusal is a courtesy.
    sendmsg(socket, &header, 0);
}

namespace {

void clear_pending_error(int socket)
{
    int pending = 0;
    socklen_t size = sizeof pending;
    getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size);
}

// Reports taken in one call: a flood of forged reports costs a call per this
// many, not one each, so that the loop keeps up with it and the reports,
// which the system counts against the receive buffer, leave room there for
// the datagrams.
constexpr std::size_t REPORT_BATCH = 64;

struct Reports {
    mmsghdr headers[REPORT_BATCH];
    Address addresses[REPORT_BATCH];
    iovec parts[REPORT_BATCH];
    char ignored[REPORT_BATCH][1];
    alignas(cmsghdr) char controls[REPORT_BATCH][512];
};

Reports reports;

// Whether a report says that nothing listens at address any more. A socket
// of IPv6 gives the reports of its IPv4 peers in its own form, the offender
// mapped.
bool says_gone(msghdr* header, const Address& address)
{
    bool gone = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(header); c != nullptr; c = CMSG_NXTHDR(header, c)) {
        const bool ipv4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
        const bool ipv6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
        if (!ipv4 && !ipv6) continue;
        sock_extended_err error{};
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        Report report{error.ee_origin, error.ee_type, error.ee_code, {}};
        const std::size_t offender_size = ipv6 ? sizeof report.offender.v6 : sizeof report.offender.v4;
        if (c->cmsg_len < CMSG_LEN(sizeof error + offender_size)) continue;
        std::memcpy(&report.offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))),
                    offender_size);
        gone = names_gone(report, address);
    }
    return gone;
}

}  // namespace

std::size_t take_reports(int socket)
{
    std::size_t taken = 0;
    for (;;) {
        for (std::size_t i = 0; i < REPORT_BATCH; ++i) {
            msghdr& header = reports.headers[i].msg_hdr;
            header = {};
            reports.addresses[i] = {};
            header.msg_name = &reports.addresses[i];
            header.msg_namelen = sizeof reports.addresses[i];
            reports.parts[i] = {reports.ignored[i], sizeof reports.ignored[i]};
            header.msg_iov = &reports.parts[i];
            header.msg_iovlen = 1;
            header.msg_control = reports.controls[i];
            header.msg_controllen = sizeof reports.controls[i];
        }
        const int received = recvmmsg(socket, reports.headers, REPORT_BATCH, MSG_ERRQUEUE | MSG_DONTWAIT, nullptr);
        if (received <= 0) break;
        for (int i = 0; i < received; ++i) {
            if (says_gone(&reports.headers[i].msg_hdr, reports.addresses[i]) && gone.count < GONE_KEPT) {
                gone.addresses[gone.count++] = reports.addresses[i];
            }
        }
        taken += static_cast<std::size_t>(received);
        if (received < static_cast<int>(REPORT_BATCH)) break;  // the queue is empty
    }
    reports_queued = false;
    clear_pending_error(socket);
    return taken;
}

bool next_gone(Address* address)
{
    if (gone.count == 0) return false;
    *address = gone.addresses[--gone.count];
    return true;
}

bool report_error(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN;
}

bool delivery_reports_queued() { return reports_queued || gone.count > 0; }

std::uint64_t skipped_deliveries() { return skipped; }
