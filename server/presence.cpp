/*
 * Turns arrivals, departures, /who requests and name claims into the server's own datagrams.
 * Notices to the room pass through announce, which first sends what is due, then asks the pace by
 * address and by kind, and queues one text for a set of slots. Answers to a single participant are
 * not queued but handed to send_answer with the socket. The pace, the window's end and the
 * held-joins flag are shared by these functions, so presence_start must run before the first join
 * for the window to count from the real start.
 */
#include "server/presence.hpp"

#include "protocol/answers.hpp"
#include "protocol/text.hpp"
#include "server/answers.hpp"
#include "server/notice_pace.hpp"
#include "server/outgoing.hpp"
#include "server/presence_pace.hpp"
#include "server/proof.hpp"
#include "server/server_socket.hpp"
#include "server/who.hpp"

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace {

NoticePace pace;

// The end of the server's first seconds, and whether joins in them wait for the list.
std::int64_t window_end_us = RESTART_WINDOW_US;
bool joins_held = false;

// A text of the server's own: the pieces in order, the last name cut at a
// character boundary to fit one datagram with the rest.
struct Text {
    char bytes[MESSAGE_SIZE];
    std::size_t length;
};

Text compose(std::string_view head, std::string_view name, std::string_view tail)
{
    Text text{};
    // One byte stays unused, so the zeroed buffer still ends in NUL. Head and tail must together
    // be shorter than MESSAGE_SIZE - 1, as the subtraction is unsigned.
    const std::size_t room = MESSAGE_SIZE - 1 - head.size() - tail.size();
    text.length = head.copy(text.bytes, head.size());
    text.length += name.copy(text.bytes + text.length, utf8_cut(name, room));
    text.length += tail.copy(text.bytes + text.length, tail.size());
    return text;
}

// To every participant but `except` that the relay may send a short line to
// now, after the lines queued before it. A notice that finds the queue full
// is not sent: it tells what the roster can tell too.
void send_to_others(const Text& text, const ClientRecord* except, std::int64_t now_us)
{
    std::uint64_t recipients = 0;
    for (std::size_t i = 0; i < MAX_CLIENTS; ++i) {
        const ClientRecord& slot = clients[i];
        // With full_size false, may_reach accepts proven slots alone and spends nothing from an
        // unproven address's pace.
        if (is_free(slot) || &slot == except || !may_reach(slot, false, now_us)) continue;
        // The bit's position is the slot's index: slot 3 adds 8.
        recipients |= std::uint64_t{1} << i;
    }
    queue_line(text.bytes, text.length, recipients);
}

void send_summary(std::size_t count, std::string_view mark, std::string_view verb, std::int64_t now_us)
{
    if (count == 0) return;
    // Enough for a 64-bit count: 4 bytes of mark, 20 digits, 6 of " more " and the NUL make 31.
    char head[32];
    const int n = std::snprintf(head, sizeof head, "%.*s%zu more ", static_cast<int>(mark.size()), mark.data(), count);
    send_to_others(compose(printed(head, sizeof head, n), {}, verb), nullptr, now_us);
}

constexpr std::string_view reason_text(Leaving reason)
{
    switch (reason) {
        case Leaving::port_closed:
            return "its port is closed)";
        case Leaving::silent:
            return "silent for two minutes)";
        case Leaving::relay:
            return "it sent back this server's own lines)";
        case Leaving::replaced:
            return "another login came from its address)";
        case Leaving::quit:
            return "quit)";
        case Leaving::unanswered_claim:
            return "it did not answer when its name was claimed)";
    }
    return ")";
}

void announce(Notice kind, const Text& text, const ClientRecord& subject, std::int64_t now_us)
{
    // What is already due goes first, so that a held list or an older summary is queued ahead of
    // this notice.
    announce_due(now_us);
    if (!address_may_announce(&pace, subject.addr, kind, now_us)) return;
    if (pace_notice(&pace, kind, now_us)) send_to_others(text, &subject, now_us);
}

}  // namespace

void presence_start(std::int64_t now_us) { window_end_us = now_us + RESTART_WINDOW_US; }

void announce_joined(const ClientRecord& client, std::int64_t now_us)
{
    // A held join skips the pace too: only the flag is kept, and the list is read from the table
    // at the window's end, without those who left meanwhile.
    if (client.returned && now_us < window_end_us) {
        joins_held = true;
        return;
    }
    announce(Notice::joined, compose("[+] ", client.name, JOINED_SUFFIX), client, now_us);
}

void announce_left(const ClientRecord& client, Leaving reason, std::int64_t now_us)
{
    // One that never proved was never announced.
    if (!client.proven) return;
    char tail[96];
    const std::string_view why = reason_text(reason);
    const int n = std::snprintf(tail, sizeof tail, "%.*s%.*s", static_cast<int>(LEFT_SUFFIX.size()), LEFT_SUFFIX.data(),
                                static_cast<int>(why.size()), why.data());
    announce(Notice::left, compose("[-] ", client.name, printed(tail, sizeof tail, n)), client, now_us);
}

void announce_due(std::int64_t now_us)
{
    if (joins_held && now_us >= window_end_us) {
        joins_held = false;
        // The loop relies on compose_who moving from past the slots it has covered; names too many
        // for one datagram continue in the next.
        for (std::size_t from = 0; from < MAX_CLIENTS;) {
            Text text{};
            text.length = compose_who(clients, MAX_CLIENTS, &from, text.bytes, sizeof text.bytes - 1);
            send_to_others(text, nullptr, now_us);
        }
    }
    const Summaries due = take_summaries(&pace, now_us);
    send_summary(due.joined, "[+] ", "are here", now_us);
    send_summary(due.left, "[-] ", "have left", now_us);
}

std::int64_t next_announcement_us()
{
    const std::int64_t summary_us = next_summary_us(pace);
    return joins_held && window_end_us < summary_us ? window_end_us : summary_us;
}

void answer_who(int socket, ClientRecord* client, std::int64_t now_us)
{
    if (!may_answer_who(client, now_us)) return;
    for (std::size_t from = 0; from < MAX_CLIENTS;) {
        // Asked again for each datagram. An unproven asker gets nothing, though its request has
        // already been counted.
        if (!may_reach(*client, false, now_us)) return;
        Text text{};
        text.length = compose_who(clients, MAX_CLIENTS, &from, text.bytes, sizeof text.bytes - 1);
        send_answer(socket, text.bytes, text.length, client->addr, client->local, seal_if_proven(*client));
    }
}

void welcome_newcomer(int socket, ClientRecord* client, std::int64_t now_us)
{
    withdraw_queued(*client);
    // Before the welcome, which carries the token; this also clears proven, so notices pass the
    // slot by until take_proof.
    issue_token(client);
    answer_welcome(socket, *client, now_us);
}

void tell_holder(int socket, ClientRecord* holder, const Address& claimant, std::int64_t now_us)
{
    const bool told_lately =
        same_address(holder->claim_told, claimant) && now_us - holder->claim_told_us < SAME_CLAIMANT_US;
    // The repeated claimant is tested first, so its tries spend nothing from the holder's pace.
    // Told at 0 s, a try at 30 s is dropped and one at 60 s may be told. Only the last claimant
    // told is remembered.
    if (told_lately || !may_tell_of_claim(holder, now_us)) return;
    holder->claim_told = claimant;
    holder->claim_told_us = now_us;
    const Text text = compose(CLAIM_PREFIX, holder->name, {});
    send_answer(socket, text.bytes, text.length, holder->addr, holder->local, seal_if_proven(*holder));
}

void forget_notices()
{
    pace = NoticePace{};
    // Counts from time 0 until presence_start sets the real end.
    window_end_us = RESTART_WINDOW_US;
    joins_held = false;
}
