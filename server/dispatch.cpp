#include "server/dispatch.hpp"

#include "protocol/text.hpp"
#include "server/answers.hpp"
#include "server/client_table.hpp"
#include "server/console.hpp"
#include "server/own_lines.hpp"
#include "server/relay.hpp"

namespace {

// Nothing can be sent to port 0 or address 0: such a sender never takes a slot.
bool unreachable_source(const sockaddr_in& source) { return source.sin_port == 0 || source.sin_addr.s_addr == 0; }

// A first datagram: a login registers, a chat line or a full table is refused.
void admit(int socket, const Arrival& arrival, std::string_view text, std::int64_t now_us)
{
    // Another server's answer, sent back by a forged registration, is no login.
    if (is_server_answer(text)) return;
    // A client of this system sends every chat line at its full size, and its
    // login at another: a line is never taken for a name.
    if (arrival.length == MESSAGE_SIZE && !arrival.cut) {
        refuse_line(socket, arrival, text, now_us);
        return;
    }
    const ClientRecord* client = AddClient(arrival.source, arrival.local, text, now_us);
    if (client == nullptr) {
        refuse_full(socket, arrival, now_us);
        return;
    }
    answer_welcome(socket, *client, registered_count() - 1);
}

}  // namespace

void dispatch_datagram(int socket, const Arrival& arrival, char* buffer, std::size_t size, std::int64_t now_us,
                       bool flooded)
{
    // The server's own lines, sent back to it by a forged registration, would
    // be relayed to itself for ever.
    if (from_own_socket(arrival.source, now_us) || unreachable_source(arrival.source)) return;
    const std::string_view text = received_text(buffer, size);
    neutralise(buffer, text.size());
    ClientRecord* client = find_client(arrival.source);
    if (client == nullptr) {
        admit(socket, arrival, text, now_us);
        return;
    }
    client->heard_us = now_us;
    if (arrival.length == USERNAME_SIZE && !arrival.cut && text == client->name) {
        client->refreshed = true;  // its client keeps itself logged in
        return;
    }
    std::uint64_t dropped = 0;
    const bool taken = within_share(client, now_us, &dropped, flooded ? FLOODED_SHARE : FULL_SHARE);
    if (dropped > 0) print_share_report(client->addr, dropped);
    if (!taken) return;
    // A line of this server's own, sent back by another server: the sender is
    // a relay, not a person, and relaying it would go round for ever.
    if (holds_own_line(text, now_us)) {
        *client = ClientRecord{};
        return;
    }
    if (arrival.length != MESSAGE_SIZE && is_server_answer(text)) return;
    ++client->relayed;
    RelayMessage(socket, *client, text, now_us);
}

std::int64_t tend_table(std::int64_t now_us)
{
    for (ClientRecord& slot : clients) {
        if (is_free(slot)) continue;
        std::uint64_t dropped = 0;
        if (take_share_report(&slot, now_us, &dropped)) print_share_report(slot.addr, dropped);
        if (gone_silent(slot, now_us)) slot = ClientRecord{};
    }
    return next_table_event_us();
}
