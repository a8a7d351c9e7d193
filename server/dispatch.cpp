#include "server/dispatch.hpp"

#include "protocol/text.hpp"
#include "server/answers.hpp"
#include "server/checks.hpp"
#include "server/client_table.hpp"
#include "server/console.hpp"
#include "server/loop_guard.hpp"
#include "server/numbered.hpp"
#include "server/outgoing.hpp"
#include "server/presence.hpp"
#include "server/proof.hpp"
#include "server/relay.hpp"
#include "server/share.hpp"
#include "server/unsealed.hpp"

#include <cstring>

bool unreachable_source(const Address& source)
{
    const sa_family_t family = source.any.sa_family;
    return (family != AF_INET && family != AF_INET6) || address_port(source) == 0 || unspecified_host(source);
}

namespace {

// What a datagram is: by its seal, from a client of this system that was
// welcomed (a challenge or a reply, or a kind only the server sends, is
// none of these); else by its size: a client of this system sends its
// login at 50 bytes and every chat line at 1024, and a tool of another make
// sends just what was typed.
enum class Kind { login, proof, leave, line, challenge, reply, ask, none };

Kind kind_of(const Arrival& arrival, const Seal* seal)
{
    if (seal == nullptr) return arrival.length == USERNAME_SIZE && !arrival.cut ? Kind::login : Kind::line;
    switch (seal->kind) {
        case SealKind::login:
            return Kind::login;
        case SealKind::line:
            return Kind::line;
        case SealKind::proof:
            return Kind::proof;
        case SealKind::leave:
            return Kind::leave;
        case SealKind::challenge:
            return Kind::challenge;
        case SealKind::reply:
            return Kind::reply;
        case SealKind::ask:
            return Kind::ask;
        default:
            return Kind::none;
    }
}

// The datagram as the kind's, its seal taken off (and cleared from buffer);
// one longer than a line without a seal is cut there, as a peer of another
// make sends it to a server that takes no more. Returns the seal, or nullptr.
const Seal* take_seal(Arrival* arrival, char* buffer, Seal* seal)
{
    if (!arrival->cut && read_seal(buffer, arrival->length, seal)) {
        arrival->length -= SEAL_SIZE;
        std::memset(buffer + arrival->length, 0, SEAL_SIZE);
        return seal;
    }
    if (arrival->length > MESSAGE_SIZE) {
        std::memset(buffer + MESSAGE_SIZE, 0, arrival->length - MESSAGE_SIZE);
        arrival->length = MESSAGE_SIZE;
        arrival->cut = true;
    }
    return nullptr;
}

// Whether a login under name from arrival's address finds the name held by
// another participant. The holder is told of it, and the claimant that the
// name is in use, so that its client holds its lines for the name. A proven
// holder not heard from lately is challenged, and the name goes to this
// claimant, with a welcome, when it does not answer (a repeated login
// meanwhile is not answered); the refusal of any other also learns whether a
// holder of another make is still there (a closed port's report frees it,
// and the next try gets the name).
bool name_held_elsewhere(int socket, const Arrival& arrival, std::string_view name, std::int64_t now_us)
{
    ClientRecord* holder = find_name(name);
    if (holder == nullptr || same_address(holder->addr, arrival.source)) return false;
    tell_holder(socket, holder, arrival.source, now_us);
    if (holder->check == Check::claim && same_address(holder->check_address, arrival.source)) return true;
    if (holder->proven) take_claim(socket, holder, arrival, now_us);
    refuse_name_in_use(socket, arrival, name, now_us);
    return true;
}

// Whether a login under name is refused: one that would pass for another's
// action, or one that another participant holds.
bool name_refused(int socket, const Arrival& arrival, std::string_view name, std::int64_t now_us)
{
    if (!action_name(name)) return name_held_elsewhere(socket, arrival, name, now_us);
    refuse_action_name(socket, arrival, now_us);
    return true;
}

// A first datagram: a login registers, a chat line or a full table is
// refused. A login sealed with a session this run does not know comes from a
// client of an earlier run, taken back.
void admit(int socket, const Arrival& arrival, Kind kind, const Seal* seal, std::string_view text, std::int64_t now_us)
{
    // Another server's answer, sent back by a forged registration, is no login.
    if (is_server_answer(text)) return;
    // A client of this system sends every chat line at its full size, and its
    // login at another: a line is never taken for a name. Nor is a proof.
    if (arrival.length == MESSAGE_SIZE && !arrival.cut) {
        refuse_line(socket, arrival, text, now_us);
        return;
    }
    if (kind != Kind::login && kind != Kind::line) return;
    if (name_refused(socket, arrival, text, now_us)) return;
    // Neither a host's logins nor logins at all that never prove shut anyone
    // out; none of them was announced, so none is announced leaving.
    if (ClientRecord* own = host_slot_to_reuse(arrival.source)) *own = ClientRecord{};
    ClientRecord* client = add_client(arrival.source, arrival.local, text, now_us);
    if (client == nullptr) {
        if (ClientRecord* evicted = evictable_slot(now_us)) {
            *evicted = ClientRecord{};
            client = add_client(arrival.source, arrival.local, text, now_us);
        }
    }
    if (client == nullptr) {
        refuse_full(socket, arrival, now_us);
        return;
    }
    welcome_newcomer(socket, client, now_us);
    client->returned = seal != nullptr && seal->run != server_run();
}

// A login from a registered address: under its own name a refresh (its
// client keeps itself logged in), which a client that has not proved yet is
// answered with a welcome to prove by; under another name a new participant
// on the port of one that ended, which starts afresh.
void relogin(int socket, const Arrival& arrival, ClientRecord* client, std::string_view text, std::int64_t now_us)
{
    if (text.substr(0, NAME_SIZE - 1) == client->name) {
        if (!client->proven) answer_welcome(socket, *client, now_us);
        return;
    }
    if (name_refused(socket, arrival, text, now_us)) return;
    announce_left(*client, Leaving::replaced, now_us);
    restart_client(client, text, now_us);
    welcome_newcomer(socket, client, now_us);
}

}  // namespace

void dispatch_datagram(int socket, const Arrival& received, char* buffer, std::int64_t now_us, bool flooded)
{
    // The server's own lines, sent back to it by a forged registration, would
    // be relayed to itself for ever.
    if (from_own_socket(received.source, now_us) || unreachable_source(received.source)) return;
    Arrival arrival = received;
    Seal seal_bytes{};
    const Seal* seal = take_seal(&arrival, buffer, &seal_bytes);
    const std::string_view text{buffer, neutralise(buffer, received_text(buffer, MESSAGE_SIZE).size())};
    const Kind kind = kind_of(arrival, seal);
    ClientRecord* const at = find_client(arrival.source);
    // The session is the token's, wherever it writes from.
    const std::string_view token = seal == nullptr ? std::string_view{} : seal_token(*seal);
    ClientRecord* session = seal != nullptr && at != nullptr && holds_token(*at, token) ? at : nullptr;
    if (seal != nullptr && session == nullptr) session = find_session(token);
    if (session == nullptr && at != nullptr && at->proven) {
        // Anyone can write a proven session's address on a datagram: without
        // its seal nothing counts, not even toward keeping the slot.
        count_unsealed(at);
        std::uint64_t count = 0;
        if (take_unsealed_report(at, now_us, &count)) print_unsealed_report(at->addr, count);
        return;
    }
    ClientRecord* const client = session != nullptr ? session : at;
    if (client == nullptr) {
        admit(socket, arrival, kind, seal, text, now_us);
        return;
    }
    client->heard_us = now_us;
    // Its lines leave from where it writes to now.
    if (client == at) client->local = arrival.local;
    // The share comes first, for every kind: what is beyond it costs nothing more.
    std::uint64_t dropped = 0;
    const bool taken = within_share(client, now_us, &dropped, flooded ? FLOODED_SHARE : FULL_SHARE);
    if (dropped > 0) print_share_report(client->addr, dropped);
    if (!taken) return;
    // Any datagram sealed with the slot's token proves that its client receives.
    const bool holds = session != nullptr;
    // It is announced once it has proved: a forged login never is.
    if (holds && !client->proven) {
        take_proof(client, token);
        start_numbering(socket, *client);
        announce_joined(*client, now_us);
    }
    if (holds) {
        if (kind == Kind::reply) take_reply(client, arrival, seal->number);
        heard_proven(socket, client, arrival, now_us);
    }
    switch (kind) {
        case Kind::login:
            relogin(socket, arrival, client, text, now_us);
            return;
        case Kind::challenge:
            // Its client asks whether this server still holds its session.
            if (holds) answer_challenge(socket, *client, arrival, seal->number, now_us);
            return;
        case Kind::ask:
            // Its client saw a gap in the lines it was sent.
            if (holds) answer_ask(socket, *client, seal->number, seal->previous, now_us);
            return;
        case Kind::proof:
        case Kind::reply:
        case Kind::none:
            return;
        case Kind::leave:
            // Only the welcomed address knows the token: no forger can end another's stay.
            if (!holds) return;
            announce_left(*client, Leaving::quit, now_us);
            *client = ClientRecord{};
            return;
        case Kind::line:
            break;
    }
    // A numbered line is relayed once, and in its writer's order.
    if (holds && !take_numbered(*client, seal->number, now_us)) return;
    // The guard comes after the share, so that a flood of echoes costs no
    // more than any other flood.
    switch (judge_echo(client, text, now_us)) {
        case Echo::none:
            break;
        case Echo::dropped:
            return;
        case Echo::relay:
            print_relay_freed(client->addr);
            announce_left(*client, Leaving::relay, now_us);
            *client = ClientRecord{};
            return;
    }
    // An answer-looking text of another size is another server's answer sent
    // back; at 1024 bytes it is a person's line that quotes one.
    if (arrival.length != MESSAGE_SIZE && is_server_answer(text)) return;
    if (text == WHO_COMMAND) {
        answer_who(socket, client, now_us);
        return;
    }
    // A datagram of a line's size (or longer, and cut) brings as many bytes as
    // each line it makes takes out. A line the queue has no room for is one
    // beyond its sender's share, which the shares keep from happening.
    const bool full_size = arrival.length == MESSAGE_SIZE;
    bool queued = false;
    if (const PrivateLine line = private_line(text); !line.name.empty()) {
        const ClientRecord* recipient = find_name(line.name);
        if (recipient == nullptr) {
            answer_no_one_called(socket, *client, line.name, now_us);
            return;
        }
        queued = relay_private(*client, *recipient, line.text, full_size, now_us);
    } else if (const std::string_view action = action_text(text); !action.empty()) {
        queued = relay_action(*client, action, full_size, now_us);
    } else {
        queued = relay_message(*client, text, full_size, now_us);
    }
    if (queued) {
        ++client->relayed;
    } else {
        count_beyond_share(client);
    }
}
