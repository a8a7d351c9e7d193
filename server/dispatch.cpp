#include "server/dispatch.hpp"

#include "protocol/text.hpp"
#include "server/client_table.hpp"
#include "server/console.hpp"
#include "server/relay.hpp"

void dispatch_datagram(int socket, const Received& datagram, char* buffer, std::size_t size, std::int64_t now_us)
{
    // The server's own lines, sent back to it by a forged registration, would
    // be relayed to itself for ever.
    if (from_own_socket(datagram.source)) return;
    const std::string_view text = received_text(buffer, size);
    neutralise(buffer, text.size());
    if (!HaveClient(datagram.source)) {
        AddClient(datagram.source, datagram.local, text);
        return;
    }
    std::uint64_t dropped = 0;
    const bool taken = within_share(datagram.source, now_us, &dropped);
    if (dropped > 0) print_share_report(datagram.source, dropped);
    if (taken) RelayMessage(socket, datagram.source, text);
}
