#include "server/relay.hpp"

#include "protocol/answers.hpp"
#include "protocol/edition.hpp"
#include "server/chat_log.hpp"
#include "server/client_table.hpp"
#include "server/console.hpp"
#include "server/line.hpp"
#include "server/loop_guard.hpp"
#include "server/outgoing.hpp"
#include "server/proof.hpp"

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
// recipients of the current line in one line of the queue, the log lines in
// one append and the echo lines (held by the console) in one write.
struct Fanout {
    std::uint64_t recipients;  // slots of the table, one bit each
    char log_text[MAX_CLIENTS * LOG_LINE_SIZE];
    std::size_t log_length;
};

Fanout fanout;

// Room was made sure of for the message's first line; a later one, when the
// second changed during its fan-out, may find none: its recipients are then
// sent the line of the second before.
void queue_pending()
{
    if (fanout.recipients == 0) return;
    if (!queue_line(composed.line, sizeof composed.line, fanout.recipients)) add_to_newest_line(fanout.recipients);
    fanout.recipients = 0;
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
void deliver(const ClientRecord& recipient, std::string_view name, std::string_view text, bool on_record,
             std::int64_t now_us)
{
    const std::string_view time = time_of_day(&clock);
    if (clock.second != composed.second) {
        // The recipients so far are sent the line of the second before.
        queue_pending();
        compose(name, time, text, now_us);
        composed.second = clock.second;
    }
    fanout.recipients |= std::uint64_t{1} << (&recipient - clients);
    if (!on_record) return;
    if constexpr (RULES.echoes_and_logs) {
        print_echo({composed.line, composed.line_length});
        std::memcpy(fanout.log_text + fanout.log_length, composed.log_line, composed.log_line_length);
        fanout.log_length += composed.log_line_length;
    }
}

// The line of name and text to every other participant the relay may send it to.
bool relay(const ClientRecord& sender, std::string_view name, std::string_view text, bool full_size,
           std::int64_t now_us)
{
    if (!RULES.relays_empty && text.empty()) return true;
    if (!queue_has_room()) return false;
    composed.second = -1;
    fanout.recipients = 0;
    fanout.log_length = 0;
    for (const ClientRecord& slot : clients) {
        if (!is_free(slot) && &slot != &sender && may_reach(slot, full_size, now_us)) {
            deliver(slot, name, text, true, now_us);
        }
    }
    queue_pending();
    if constexpr (RULES.echoes_and_logs) {
        console_flush();
        if (fanout.log_length > 0) chat_log_append(fanout.log_text, fanout.log_length);
    }
    return true;
}

}  // namespace

bool relay_message(const ClientRecord& sender, std::string_view text, bool full_size, std::int64_t now_us)
{
    return relay(sender, sender.name, text, full_size, now_us);
}

bool relay_action(const ClientRecord& sender, std::string_view text, bool full_size, std::int64_t now_us)
{
    char name[ACTION_MARK.size() + NAME_SIZE];
    std::size_t length = ACTION_MARK.copy(name, ACTION_MARK.size());
    length += std::string_view(sender.name).copy(name + length, NAME_SIZE);
    return relay(sender, {name, length}, text, full_size, now_us);
}

bool relay_private(const ClientRecord& sender, const ClientRecord& recipient, std::string_view text, bool full_size,
                   std::int64_t now_us)
{
    if (!queue_has_room()) return false;
    // No line goes back to its sender, whose client shows it as sent.
    if (&recipient == &sender || !may_reach(recipient, full_size, now_us)) return true;
    char message[PRIVATE_MARK.size() + MESSAGE_SIZE];
    std::size_t length = PRIVATE_MARK.copy(message, PRIVATE_MARK.size());
    length += text.copy(message + length, MESSAGE_SIZE);
    composed.second = -1;
    fanout.recipients = 0;
    deliver(recipient, sender.name, {message, length}, false, now_us);
    queue_pending();
    return true;
}
