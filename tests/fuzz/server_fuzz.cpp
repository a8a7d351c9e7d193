// Any sequence of datagrams from any of a set of sources, through the
// server's real dispatch, table and relay. What the relay would send, echo
// and log is checked instead of being sent, echoed or logged.
//
// Input: records of a source byte, a two-byte length (little endian) and that
// many bytes of datagram, as a receive of at most 1024 bytes would see it. A
// source byte with its high bit set reports that source gone instead.
//
// Built with KEYED_ROOM, the server's room has a key, and every datagram
// goes the keyed way in: the cookie, the sessions, the refusal in the clear.
// Nothing an input sends can pass the cookie, so nothing may leave but a
// refusal, a cookie or an alert, each smaller than what drew it.
#include "protocol/answers.hpp"
#include "protocol/edition.hpp"
#include "protocol/room_wire.hpp"
#include "server/answers.hpp"
#include "server/chat_log.hpp"
#include "server/checks.hpp"
#include "server/client_table.hpp"
#include "server/console.hpp"
#include "server/dispatch.hpp"
#include "server/loop_guard.hpp"
#include "server/numbered.hpp"
#include "server/outgoing.hpp"
#include "server/presence.hpp"
#include "server/proof.hpp"
#include "server/room_sessions.hpp"
#include "server/server_socket.hpp"
#include "server/tending.hpp"
#include "tests/fuzz/check.hpp"
#include "tests/harness/terminal_safe.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t SOURCES = 80;  // more than the table holds

// Sources of both families, as a socket that serves both receives them.
Address source_address(std::uint8_t index)
{
    const std::size_t i = index % SOURCES;
    const auto port = htons(static_cast<std::uint16_t>(1000 + i));
    Address address{};
    if (i < 36) {  // ordinary participants of IPv4
        address.v4 = {AF_INET, port, {htonl(INADDR_LOOPBACK)}, {}};
    } else if (i < 72) {  // and of IPv6
        address.v6.sin6_family = AF_INET6;
        address.v6.sin6_port = port;
        address.v6.sin6_addr = in6addr_loopback;
    } else if (i < 74) {  // address zero: refused
        address.v4 = {AF_INET, port, {}, {}};
    } else if (i < 76) {
        address.v6.sin6_family = AF_INET6;
        address.v6.sin6_port = port;
    } else if (i < 79) {  // port zero: refused
        address.v4 = {AF_INET, 0, {htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(i))}, {}};
    }
    return address;  // the last: no family at all
}

// Whether a datagram could go to the address.
bool reachable(const Address& a) { return address_port(a) != 0 && !unspecified_host(a); }

Address sender;
Address own_address = source_address(71);  // the server's socket, as a forger would name it
// The last two lines echoed: a message whose fan-out meets a change of the
// second is sent as two lines, both queued before either is sent.
char echoes[2][MESSAGE_SIZE];

// The length of the datagram being taken: no answer before a session is longer.
std::size_t last_length;

}  // namespace

void send_each(int, const Delivery* each, std::size_t count)
{
    check(count <= SEND_BATCH);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = each[i].size;
        const char* buffer = each[i].datagram;
        check(size == MESSAGE_SIZE);
        const std::size_t length = strnlen(buffer, size);
        check(length < size);  // NUL-terminated within the datagram
        for (std::size_t j = length; j < size; ++j) check(buffer[j] == '\0');
        const std::string_view line{buffer, length};
        if constexpr (EDITION == Edition::styled) {
            check(line.size() >= 4 && line.substr(line.size() - 4) == SGR_RESET);
            // The echo shows what is sent.
            check(line == std::string_view(echoes[0]) || line == std::string_view(echoes[1]));
        }
        check(terminal_safe(line, EDITION == Edition::styled));
        check(reachable(*each[i].to.address));
        check(!same_address(*each[i].to.address, sender));
        Seal seal{};
        check(each[i].seal == nullptr || read_seal(each[i].seal, SEAL_SIZE, &seal));
    }
}

void send_answer(int, const char* datagram, std::size_t size, const Address& to, const LocalAddress&, const char* seal)
{
    // The text, then, toward a client of this system, its seal.
    const std::size_t text = strnlen(datagram, size);
    check(size < MESSAGE_SIZE);
    check(size == text);
    Seal read{};
    check(seal == nullptr || read_seal(seal, SEAL_SIZE, &read));
    check(terminal_safe({datagram, text}, false));
    check(reachable(to));
    check(!same_address(to, own_address));
}

void send_clear(int, const char* datagram, std::size_t size, const Address& to, const LocalAddress&)
{
    const std::string_view bytes(datagram, size);
    check(KEYED_ROOM);
    check(bytes == KEY_WANTED_TEXT || (dtls_record(bytes) && size <= last_length));
    check(reachable(to));
}

void chat_log_append(const char* text, std::size_t length)
{
    // Whole log lines, one after the other.
    const std::string_view lines{text, length};
    check(length > 7 && lines.back() == '\n');
    for (std::size_t start = 0; start < length;) {
        const std::size_t end = lines.find('\n', start);
        const std::string_view line = lines.substr(start, end - start);
        check(line.substr(0, 6) == "[ i ] ");
        check(terminal_safe(line, false));
        start = end + 1;
    }
}

void print_echo(std::string_view line)
{
    check(line.size() < MESSAGE_SIZE);
    if (line != std::string_view(echoes[1])) std::memcpy(echoes[0], echoes[1], sizeof echoes[1]);
    line.copy(echoes[1], line.size());
    echoes[1][line.size()] = '\0';
}

void console_start() {}
void console_flush() {}
void print_table_listing(const ClientRecord*, std::size_t) {}
void print_roster(const ClientRecord*, std::size_t, std::uint64_t) {}
void print_wait_failure(int) {}
bool console_owes_output() { return false; }
void console_retry() {}
void print_banner(const char*, int) {}
void print_receive_failure() {}
void print_log_failure(const char*, const char*) {}
void print_share_report(const Address&, std::uint64_t) {}
void print_relay_freed(const Address&) {}
void print_unsealed_report(const Address&, std::uint64_t) {}
void print_bound_name(const char*, const Address&, std::size_t) {}
void print_host_addresses_unread(int) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Each input meets a server as at start-up, so that what one finds
    // never depends on the inputs run before it: every table, pace and
    // memory of the server is forgotten, and this target's own too. (The
    // queue of lines to send is empty: every record's are sent.)
    std::memset(clients, 0, sizeof clients);
    forget_own_lines();
    loop_guard_bind(own_address, 0);
    forget_answers();
    forget_paces();
    forget_notices();
    forget_numbers();
    std::memset(echoes, 0, sizeof echoes);
    if constexpr (KEYED_ROOM) {
        static const bool keyed = room_sessions_start(-1, RoomKey{}) == nullptr;
        check(keyed);
        forget_room_sessions();
    }
    // As the socket fills it: a record of a session is longer than any datagram in the clear.
    char buffer[KEYED_ROOM ? RECEIVE_SIZE : SEALED_MESSAGE_SIZE];
    std::int64_t now_us = 0;
    while (size >= 3) {
        sender = source_address(data[0]);
        std::size_t length = data[1] | static_cast<std::size_t>(data[2]) << 8;
        data += 3;
        size -= 3;
        if (length > size) length = size;
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, data, length < sizeof buffer ? length : sizeof buffer);
        if ((data[-3] & 0x80) != 0) {
            // As when the system reports the sender gone.
            if (ClientRecord* client = find_client(sender)) take_port_closed(-1, client, now_us);
        } else {
            const bool cut = length > sizeof buffer;
            const Arrival arrival{sender, {}, cut ? sizeof buffer : length, cut};
            last_length = arrival.length;
            if constexpr (KEYED_ROOM) {
                room_receive(-1, arrival, buffer, now_us, (data[-3] & 0x40) != 0);
            } else {
                dispatch_datagram(-1, arrival, buffer, now_us, (data[-3] & 0x40) != 0);
            }
            tend_table(-1, now_us);
            while (queued_lines() > 0) send_queued(-1, now_us);
        }
        now_us += 250;
        data += length;
        size -= length;
    }
    for (const ClientRecord& slot : clients) {
        check(strnlen(slot.name, NAME_SIZE) < NAME_SIZE);
        // Registered or free: no slot has only its port or only its address zero.
        check(is_free(slot) || reachable(slot.addr));
    }
    return 0;
}
