#include "dispatch.hpp"

#include "client_table.hpp"
#include "relay.hpp"
#include "text.hpp"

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
