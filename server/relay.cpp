#include "server/relay.hpp"

#include "protocol/answers.hpp"
#include "protocol/edition.hpp"
#include "server/chat_log.hpp"
#include "server/client_table.hpp"
#include "server/console.hpp"
#include "server/line.hpp"
#include "server/loop_guard.hpp"
#include "server/proof.hpp"
#include "server/server_socket.hpp"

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

// One message's deliveries, gathered so that each sink gets one call: the
// recipients of the current line in one send, the log lines in one append
// and the echo lines (held by the console) in one write.
struct Fanout {
    Destination recipients[MAX_CLIENTS];
    std::size_t recipient_count;
    char log_text[MAX_CLIENTS * LOG_LINE_SIZE];
    std::size_t log_length;
};

Fanout fanout;

void send_pending(int socket)
{
    if (fanout.recipient_count == 0) return;
    send_to_all(socket, composed.line, sizeof composed.line, fanout.recipients, fanout.recipient_count);
    fanout.recipient_count = 0;
}

void compose(std::string_view name, std::string_view time, std::string_view text, std::int64_t now_us)
{
    const LineParts parts = fit_line(RULES.line, {name, time, text}, MESSAGE_SIZE);
    char line[MESSAGE_SIZE];
    composed.line_length =
        fill_datagram(composed.line, sizeof composed.line, {line, compose_line(RULES.line, parts, line, sizeof line)});
    remember_own_line({composed.line, composed.line_length}, time, now_us);
    if constexpr (RULES.echoes_and_logs) {
        // The same parts: the log carries the message exactly as the line does.
        composed.log_line_length = compose_line(LOG_LINE, parts, composed.log_line, sizeof composed.log_line);
    }
}

// on_record: the delivery is echoed and logged, as every line to the room is.
void deliver(int socket, const ClientRecord& recipient, std::string_view name, std::string_view text, bool on_record,
             std::int64_t now_us)
{
    const std::string_view time = time_of_day(&clock);
    if (clock.second != composed.second) {
        // The recipients so far are sent the line of the second before.
        send_pending(socket);
        compose(name, time, text, now_us);
        composed.second = clock.second;
    }
    fanout.recipients[fanout.recipient_count++] = {&recipient.addr, recipient.local};
    if (!on_record) return;
    if constexpr (RULES.echoes_and_logs) {
        print_echo({composed.line, composed.line_length});
        std::memcpy(fanout.log_text + fanout.log_length, composed.log_line, composed.log_line_length);
        fanout.log_length += composed.log_line_length;
    }
}

}  // namespace

// The line of name and text to every other participant the relay may send it to.
void relay(int socket, const ClientRecord& sender, std::string_view name, std::string_view text, bool full_size,
           std::int64_t now_us)
{
    if (!RULES.relays_empty && text.empty()) return;
    composed.second = -1;
    fanout.recipient_count = 0;
    fanout.log_length = 0;
    for (const ClientRecord& slot : clients) {
        if (!is_free(slot) && &slot != &sender && may_reach(slot, full_size, now_us)) {
            deliver(socket, slot, name, text, true, now_us);
        }
    }
    send_pending(socket);
    if constexpr (RULES.echoes_and_logs) {
        console_flush();
        if (fanout.log_length > 0) chat_log_append(fanout.log_text, fanout.log_length);
    }
}

void RelayMessage(int socket, const ClientRecord& sender, std::string_view text, bool full_size, std::int64_t now_us)
{
    relay(socket, sender, sender.name, text, full_size, now_us);
}

void relay_action(int socket, const ClientRecord& sender, std::string_view text, bool full_size, std::int64_t now_us)
{
    char name[ACTION_MARK.size() + NAME_SIZE];
    std::size_t length = ACTION_MARK.copy(name, ACTION_MARK.size());
    length += std::string_view(sender.name).copy(name + length, NAME_SIZE);
    relay(socket, sender, {name, length}, text, full_size, now_us);
}

void relay_private(int socket, const ClientRecord& sender, const ClientRecord& recipient, std::string_view text,
                   bool full_size, std::int64_t now_us)
{
    if (!may_reach(recipient, full_size, now_us)) return;
    char message[PRIVATE_MARK.size() + MESSAGE_SIZE];
    std::size_t length = PRIVATE_MARK.copy(message, PRIVATE_MARK.size());
    length += text.copy(message + length, MESSAGE_SIZE);
    composed.second = -1;
    fanout.recipient_count = 0;
    deliver(socket, recipient, sender.name, {message, length}, false, now_us);
    send_pending(socket);
}
