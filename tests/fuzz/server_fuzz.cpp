// Any sequence of datagrams from any of a set of sources, through the
// server's real dispatch, table and relay. What the relay would send, echo
// and log is checked instead of being sent, echoed or logged.
//
// Input: records of a source byte, a two-byte length (little endian) and that
// many bytes of datagram, as a receive of at most 1024 bytes would see it.
#include "protocol/datagram.hpp"
#include "protocol/edition.hpp"
#include "server/chat_log.hpp"
#include "server/client_table.hpp"
#include "server/console.hpp"
#include "server/dispatch.hpp"
#include "tests/fuzz/check.hpp"
#include "tests/harness/terminal_safe.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t SOURCES = 80;  // more than the table holds

sockaddr_in source_address(std::uint8_t index)
{
    const std::size_t i = index % SOURCES;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (i < 72) {  // ordinary participants
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(1000 + i));
    } else if (i < 76) {  // address zero: occupied, never active
        address.sin_port = htons(static_cast<std::uint16_t>(2000 + i));
    } else if (i < 79) {  // port zero: occupied, never active
        address.sin_addr.s_addr = htonl(0x0A000000u + static_cast<std::uint32_t>(i));
    }
    return address;
}

sockaddr_in sender;
char last_line[MESSAGE_SIZE];

}  // namespace

bool send_datagram(int, const char* buffer, std::size_t size, const sockaddr_in* to)
{
    check(size == MESSAGE_SIZE);
    const std::size_t length = strnlen(buffer, size);
    check(length < size);  // NUL-terminated within the datagram
    for (std::size_t i = length; i < size; ++i) check(buffer[i] == '\0');
    const std::string_view line{buffer, length};
    if constexpr (EDITION == Edition::styled) check(line.size() >= 4 && line.substr(line.size() - 4) == SGR_RESET);
    check(terminal_safe(line, EDITION == Edition::styled));
    check(to != nullptr && to->sin_port != 0 && to->sin_addr.s_addr != 0);
    check(!same_participant(*to, sender));
    std::memcpy(last_line, buffer, size);
    return true;
}

ssize_t receive_datagram(int, char*, std::size_t, sockaddr_in*) { std::abort(); }

void chat_log_append(const char* line, std::size_t length)
{
    check(length > 7);
    const std::string_view text{line, length};
    check(text.substr(0, 6) == "[ i ] " && text.back() == '\n');
    check(text.find('\n') == length - 1);
    check(terminal_safe(text.substr(0, length - 1), false));
}

void print_echo(std::string_view line) { check(line == std::string_view(last_line)); }

void console_start() {}
void console_flush() {}
void print_table_listing() {}
void print_banner(const char*, int) {}
void print_receive_failure() {}
void print_log_failure(const char*, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::memset(clients, 0, sizeof clients);
    char buffer[MESSAGE_SIZE];
    while (size >= 3) {
        sender = source_address(data[0]);
        std::size_t length = data[1] | static_cast<std::size_t>(data[2]) << 8;
        data += 3;
        size -= 3;
        if (length > size) length = size;
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, data, length < sizeof buffer ? length : sizeof buffer);
        dispatch_datagram(-1, sender, buffer, sizeof buffer);
        data += length;
        size -= length;
    }
    for (const ClientRecord& slot : clients) check(strnlen(slot.name, NAME_SIZE) < NAME_SIZE);
    return 0;
}
