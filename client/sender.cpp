#include "sender.hpp"

#include "console_input.hpp"
#include "datagram.hpp"
#include "edition.hpp"
#include "protocol.hpp"
#include "screen.hpp"
#include "text.hpp"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view QUIT = "quit";

void send_piece(int socket, std::string_view text)
{
    char datagram[MESSAGE_SIZE];
    std::memset(datagram, 0, sizeof datagram);
    text.copy(datagram, text.size());
    // A lost datagram is not reported: the protocol has no acknowledgement.
    send_datagram(socket, datagram, sizeof datagram, nullptr);
}

}  // namespace

std::size_t chat_text_room(std::size_t username_length)
{
    return MESSAGE_SIZE - 1 - STYLED_LINE_OVERHEAD - username_length;
}

void* send_message(void* arguments)
{
    const SenderArguments sender = *static_cast<const SenderArguments*>(arguments);
    char line[MESSAGE_SIZE];  // the part of the current line not sent yet
    std::size_t length = 0;
    bool continued = false;  // an earlier piece of this line has gone
    for (;;) {
        const int byte = console_next_byte();
        if (byte == END_OF_INPUT && length == 0 && !continued) end_session();
        if (byte == END_OF_INPUT || byte == '\n') {
            const std::string_view text{line, length};
            if (EDITION == Edition::styled && !continued && text == QUIT) end_session();
            send_piece(sender.socket, text);
            if (byte == END_OF_INPUT) end_session();
            length = 0;
            continued = false;
            continue;
        }
        line[length++] = static_cast<char>(byte);
        if (length > sender.room) {
            // Too long for one datagram: send what fits, up to a character boundary.
            const std::size_t cut = utf8_cut({line, length}, sender.room);
            send_piece(sender.socket, {line, cut});
            std::memmove(line, line + cut, length - cut);
            length -= cut;
            continued = true;
        }
    }
}
