#include "relay.hpp"

#include "chat_log.hpp"
#include "client_table.hpp"
#include "console.hpp"
#include "datagram.hpp"
#include "edition.hpp"
#include "line.hpp"

#include <cstring>

namespace {

// "[ i ] ", name, " [ ", time, " ] : ", message, line feed: the echo without its colours.
constexpr LineForm LOG_LINE{"[ i ] ", " [ ", " ] : ", "\n"};

// Room for the longest relayed line's name and message with the log's fixed parts.
constexpr std::size_t LOG_LINE_SIZE = MESSAGE_SIZE + fixed_length(LOG_LINE);

void deliver(int socket, const ClientRecord& recipient, std::string_view name, std::string_view text)
{
    const int chat_log = EDITION == Edition::styled ? chat_log_open() : -1;

    char line[MESSAGE_SIZE];
    std::memset(line, 0, sizeof line);  // the datagram is NUL padded after the line
    char time_text[TIME_TEXT_SIZE];
    const LineParts parts = fit_line(line_form(EDITION), {name, format_time_of_day(time_text), text}, MESSAGE_SIZE);
    const std::size_t length = compose_line(line_form(EDITION), parts, line, sizeof line);
    send_datagram(socket, line, sizeof line, &recipient.addr);

    if constexpr (EDITION == Edition::styled) {
        print_echo({line, length});
        char log_line[LOG_LINE_SIZE];
        chat_log_append(chat_log, log_line, compose_line(LOG_LINE, parts, log_line, sizeof log_line));
    }
}

}  // namespace

void RelayMessage(int socket, const sockaddr_in& source, std::string_view text)
{
    if (EDITION == Edition::styled && text.empty()) return;
    const std::string_view name = ClientName(source);
    for (const ClientRecord& slot : clients) {
        if (is_active(slot) && !same_participant(slot.addr, source)) deliver(socket, slot, name, text);
    }
}
