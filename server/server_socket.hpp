// The server's one socket: datagrams received in batches with the local
// address each was sent to, lines sent back from that address, and the
// reports the system queues for datagrams that went nowhere.
//
// The server fuzz target links checks in place of these functions: a change
// of a signature here is a change there too.
#pragma once

#include "protocol/address.hpp"
#include "protocol/protocol.hpp"
#include "protocol/room_wire.hpp"
#include "protocol/seal.hpp"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// Datagrams taken from the socket in one receive.
inline constexpr std::size_t RECEIVE_BATCH = 64;

// Room for a datagram: in a room with a key, a record of a session, which
// holds a sealed datagram and more; without one, SEALED_MESSAGE_SIZE is read.
inline constexpr std::size_t RECEIVE_SIZE = ROOM_MTU;
static_assert(RECEIVE_SIZE >= SEALED_MESSAGE_SIZE, "a record holds a sealed datagram");

// The address of this host a datagram was sent to, which the answer and the
// lines leave from (an IPv4 one mapped), and for IPv6 the interface it came
// in on, which a link-local address needs; all zero when unknown, and the
// system chooses, as for any send.
struct LocalAddress {
    in6_addr address;
    unsigned interface;
};

struct Arrival {
    Address source;      // exactly as the receive filled it in
    LocalAddress local;  // where it was sent to
    std::size_t length;  // bytes received, at most SEALED_MESSAGE_SIZE (RECEIVE_SIZE with a key)
    bool cut;            // the datagram was longer, and its rest is lost
};

struct ReceiveBatch {
    char buffers[RECEIVE_BATCH][RECEIVE_SIZE];  // each zero after its datagram
    Arrival arrivals[RECEIVE_BATCH];            // where and how each came
    std::size_t count;
    std::uint32_t overflows;  // datagrams the system dropped for a full receive buffer, since start
    // After a full batch, the bytes of the datagrams still waiting and the
    // receive buffer's size: how far the relay is behind. Both 0 after a
    // batch that was not full, which the receive emptied.
    std::uint32_t waiting_bytes;
    std::uint32_t buffer_bytes;
};

// Datagrams handed to the system in one send call: a line to every other
// participant of a full table (63) goes in one call, and the loop, which
// sends one call's worth between receives (see outgoing.hpp), reads again
// after at most 64 KiB sent, a small part of what the receive buffer holds
// meanwhile.
inline constexpr std::size_t SEND_BATCH = 64;

// Where a line goes: the participant, and the local address it writes to.
struct Destination {
    const Address* address;
    LocalAddress local;
};

// One datagram of size bytes to one destination, and after it the seal's
// SEAL_SIZE bytes when it has one.
struct Delivery {
    const char* datagram;
    std::size_t size;
    Destination to;
    const char* seal;
};

// Sets up the bound socket: a larger receive buffer (the system may grant
// less), the local address of every datagram when bound to the any address,
// and the system's reports of unreachable participants, of each family it
// serves. Remembers the bound address, to send from it.
void server_socket_setup(int socket, const Address& bound);

// Receives what has arrived, at most RECEIVE_BATCH datagrams, without
// waiting. Returns the count, or -1 with errno set (EAGAIN when none waits).
int receive_batch(int socket, ReceiveBatch* batch);

// Sends each delivery, from the local address its destination writes to, in
// calls of SEND_BATCH. A send that fails only because the report of an
// earlier datagram was pending is tried again, after the reports are taken;
// any other failure skips that delivery alone.
void send_each(int socket, const Delivery* each, std::size_t count);

// Sends one datagram of size bytes to one address, from local, and after it
// the seal's SEAL_SIZE bytes when given; tried once more when it fails only
// because the report of an earlier datagram was pending. In a room with a
// key, each delivery and answer goes in its destination's session, and not
// at all to an address that has none.
void send_answer(int socket, const char* datagram, std::size_t size, const Address& to, const LocalAddress& local,
                 const char* seal = nullptr);

// Sends one datagram of size bytes as it is, key or not: what the room's
// sessions send themselves, and the refusal of a datagram in the clear.
void send_clear(int socket, const char* datagram, std::size_t size, const Address& to, const LocalAddress& local);

// Takes every queued report of a datagram that did not arrive, and clears
// the pending error (a report the system could not queue, the queue being
// full, leaves it alone, and the wait would report it for ever). Returns how
// many were taken. A report that says nothing listens at an address any more,
// from that address's own host, names a participant gone (next_gone); a
// router's or a third host's report says nothing of whether the participant
// listens, and a report of anything else is ignored.
std::size_t take_reports(int socket);

// The next address reported gone by the reports taken, here or while sending; false when none.
bool next_gone(Address* address);

// Whether a receive or send failed with an error that a report gives: no
// failure of the socket's own.
bool report_error(int error);

// Whether a send has met, or may have met, the report of an earlier datagram
// that no take_reports has taken since, or a participant reported gone is
// yet to be freed. A send takes the pending
// error that would fail the next receive, so this is how the loop learns of
// the report before it receives what came after it.
bool delivery_reports_queued();

// Deliveries skipped since start because the system had no way to them.
std::uint64_t skipped_deliveries();
