#include "server/relay.hpp"

#include "protocol/datagram.hpp"
#include "protocol/edition.hpp"
#include "server/chat_log.hpp"
#include "server/client_table.hpp"
#include "server/console.hpp"
#include "server/line.hpp"

#include <cstring>

namespace {

// "[ i ] ", name, " [ ", time, " ] : ", message, line feed: the echo without its colours.
constexpr LineForm LOG_LINE{"[ i ] ", " [ ", " ] : ", "\n"};

// Room for the longest relayed line's name and message with the log's fixed parts.
constexpr std::size_t LOG_LINE_SIZE = MESSAGE_SIZE + fixed_length(LOG_LINE);

// The lines of one message, composed for one second of the time of day.
struct Lines {
    std::time_t second;
    char line[MESSAGE_SIZE];  // the line datagram: the line, then NUL bytes
    std::size_t line_length;
    char log_line[LOG_LINE_SIZE];
    std::size_t log_line_length;
};

// The relay's two caches, both kept for one second: the time is taken at every
// delivery but formatted only when its second changes, and the current
// message's lines are composed again only then. Both live as long as the
// server; `composed` is made stale at the start of every message.
TimeOfDay clock;
Lines composed;

void compose(Lines* lines, std::string_view name, std::string_view time, std::string_view text)
{
    std::memset(lines->line, 0, sizeof lines->line);
    const LineParts parts = fit_line(line_form(EDITION), {name, time, text}, MESSAGE_SIZE);
    lines->line_length = compose_line(line_form(EDITION), parts, lines->line, sizeof lines->line);
    if constexpr (EDITION == Edition::styled) {
        // The same parts: the log carries the message exactly as the line does.
        lines->log_line_length = compose_line(LOG_LINE, parts, lines->log_line, sizeof lines->log_line);
    }
}

void deliver(int socket, const ClientRecord& recipient, std::string_view name, std::string_view text, Lines* lines)
{
    const std::string_view time = time_of_day(&clock);
    if (clock.second != lines->second) {
        compose(lines, name, time, text);
        lines->second = clock.second;
    }
    send_datagram(socket, lines->line, sizeof lines->line, &recipient.addr);
    if constexpr (EDITION == Edition::styled) {
        print_echo({lines->line, lines->line_length});
        chat_log_append(lines->log_line, lines->log_line_length);
    }
}

}  // namespace

void RelayMessage(int socket, const sockaddr_in& source, std::string_view text)
{
    if (EDITION == Edition::styled && text.empty()) return;
    const std::string_view name = ClientName(source);
    composed.second = -1;
    for (const ClientRecord& slot : clients) {
        if (is_active(slot) && !same_participant(slot.addr, source)) deliver(socket, slot, name, text, &composed);
    }
    if constexpr (EDITION == Edition::styled) console_flush();
}
