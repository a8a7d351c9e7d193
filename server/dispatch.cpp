#include "server/dispatch.hpp"

#include "server/client_table.hpp"
#include "server/relay.hpp"
#include "protocol/text.hpp"

void dispatch_datagram(int socket, const sockaddr_in& source, char* buffer, std::size_t size)
{
    const std::string_view text = received_text(buffer, size);
    neutralise(buffer, text.size());
    if (HaveClient(source)) {
        RelayMessage(socket, source, text);
    } else {
        AddClient(source, text);
    }
}
