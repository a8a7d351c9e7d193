// Sending a registered participant's message on to every other participant.
#pragma once

#include <netinet/in.h>

#include <string_view>

// Capitalised like the table's operations, on purpose (see client_table.hpp).
// One line datagram per other active slot, in slot order; the styled edition
// also echoes and logs each delivery, and relays no empty message.
void RelayMessage(int socket, const sockaddr_in& source, std::string_view text);
