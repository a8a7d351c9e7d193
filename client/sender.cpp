#include "client/sender.hpp"

#include "client/console_input.hpp"
#include "protocol/datagram.hpp"
#include "protocol/edition.hpp"
#include "client/line_splitter.hpp"
#include "client/screen.hpp"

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

void* send_message(void* arguments)
{
    const SenderArguments sender = *static_cast<const SenderArguments*>(arguments);
    static LineSplitter line;
    splitter_start(&line, sender.room);
    for (;;) {
        const int byte = console_next_byte();
        if (byte == END_OF_INPUT && line.length == 0 && !line.continued) end_session();
        if (byte == END_OF_INPUT || byte == '\n') {
            const std::string_view rest = splitter_rest(&line);
            if (EDITION == Edition::styled && !line.continued && rest == QUIT) end_session();
            send_piece(sender.socket, rest);
            if (byte == END_OF_INPUT) end_session();
            splitter_next_line(&line);
            continue;
        }
        const std::size_t piece = splitter_add(&line, static_cast<char>(byte));
        if (piece > 0) {
            send_piece(sender.socket, {line.text, piece});
            splitter_sent(&line, piece);
        }
    }
}
