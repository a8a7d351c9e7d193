// Any bytes, as a received datagram through the client's display filter and
// its wrapping: what reaches the terminal is safe for it and within bounds.
//
// Input: as the other client targets take it, so that they share a corpus;
// the first byte (the username length there) is not used.
#include "client/wrap.hpp"
#include "protocol/protocol.hpp"
#include "protocol/text.hpp"
#include "tests/fuzz/check.hpp"
#include "tests/harness/terminal_safe.hpp"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view datagram{reinterpret_cast<const char*>(data + 1), size - 1};
    char buffer[MESSAGE_SIZE] = {};
    datagram.copy(buffer, datagram.size() < sizeof buffer ? datagram.size() : sizeof buffer);
    const std::size_t received = received_text(buffer, sizeof buffer).size();
    check(received < MESSAGE_SIZE);
    const std::size_t length = filter_for_display(buffer, received).length;
    check(length <= received);
    check(terminal_safe({buffer, length}, true));
    // Wrapped at a terminal of any width, it stays as safe and within bounds.
    static char wrapped[wrapped_size(MESSAGE_SIZE)];
    const int columns = 1 + static_cast<int>(length % 120);
    const std::size_t wrapped_length =
        wrap_received({buffer, length}, message_start({buffer, length}), columns, wrapped, sizeof wrapped);
    check(wrapped_length <= sizeof wrapped);
    // Nothing of it is left out for want of room.
    static char roomy[2 * sizeof wrapped];
    check(wrapped_length ==
          wrap_received({buffer, length}, message_start({buffer, length}), columns, roomy, sizeof roomy));
    std::string rows(wrapped, wrapped_length);  // the row ends are the wrap's own
    for (std::size_t at; (at = rows.find("\r\n")) != std::string::npos;) rows.erase(at, 2);
    check(terminal_safe(rows, true));
    return 0;
}
