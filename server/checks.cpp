/*
 * Drives each slot's pending check as a small state machine kept in its ClientRecord. start_check
 * records the nonce, the times and the other address and sends the first challenge; tend_check
 * then sends it again when due, or hands the slot to expire. A datagram passed to heard_proven
 * ends a port or claim check, while a move ends through take_reply or by running out.
 * check_address holds the claimant for a claim and the new address for a move, so it must be read
 * before end_check wipes it.
 */
#include "server/checks.hpp"

#include "server/answers.hpp"
#include "server/presence.hpp"
#include "server/proof.hpp"

#include <cstring>

namespace {

void challenge(int socket, const ClientRecord& session, std::int64_t now_us)
{
    // A move is proved at the new address, so its challenge goes there; the other checks ask the
    // session at its own.
    const bool move = session.check == Check::move;
    send_challenge(socket, session, move ? session.check_address : session.addr,
                   move ? session.check_local : session.local, session.check_nonce, now_us);
}

void start_check(int socket, ClientRecord* session, Check what, const Arrival& other, std::int64_t now_us)
{
    session->check = what;
    // One nonce serves the whole check, so a late reply to an earlier challenge still counts.
    session->check_nonce = random_nonce();
    session->check_started_us = now_us;
    session->check_due_us = now_us + CHALLENGE_EVERY_US;
    session->check_address = other.source;
    session->check_local = other.local;
    challenge(socket, *session, now_us);
}

void end_check(ClientRecord* session)
{
    // The start and due times stay behind: tend_check and next_check_us look at check first.
    session->check = Check::none;
    session->check_nonce = 0;
    session->check_address = {};
    session->check_local = {};
}

// The claimant kept in the holder's slot, as its login came.
Arrival claimant_of(const ClientRecord& holder) { return {holder.check_address, holder.check_local, 0, false}; }

// No answer came: the port was closed indeed, or the name goes to its claimant.
void expire(int socket, ClientRecord* slot, std::int64_t now_us)
{
    switch (slot->check) {
        case Check::none:
            return;
        case Check::move:
            end_check(slot);
            return;
        case Check::port_closed:
            announce_left(*slot, Leaving::port_closed, now_us);
            *slot = ClientRecord{};
            return;
        case Check::claim:
            break;
    }
    // Claimant and name are copied out before the slot is cleared, as both live in it.
    const Arrival claimant = claimant_of(*slot);
    char name[NAME_SIZE];
    std::memcpy(name, slot->name, sizeof name);
    announce_left(*slot, Leaving::unanswered_claim, now_us);
    *slot = ClientRecord{};
    // A claimant that has registered under another name meanwhile has what it asked for.
    if (find_client(claimant.source) != nullptr) return;
    if (ClientRecord* client = add_client(claimant.source, claimant.local, name, now_us)) {
        welcome_newcomer(socket, client, now_us);
    }
}

}  // namespace

void take_port_closed(int socket, ClientRecord* client, std::int64_t now_us)
{
    if (!client->proven) {
        announce_left(*client, Leaving::port_closed, now_us);
        *client = ClientRecord{};
        return;
    }
    // A claim pending ends the same way: the holder answers, or it goes.
    if (client->check == Check::none) start_check(socket, client, Check::port_closed, {}, now_us);
}

void heard_proven(int socket, ClientRecord* session, const Arrival& arrival, std::int64_t now_us)
{
    // The refusal needs the claimant's address, so it goes out before the check is ended.
    if (session->check == Check::claim) {
        refuse_name_in_use(socket, claimant_of(*session), session->name, now_us);
    }
    if (session->check == Check::claim || session->check == Check::port_closed) end_check(session);
    // With a port or claim check just ended, the same datagram can still start a move.
    if (same_address(arrival.source, session->addr) || session->check == Check::move) return;
    start_check(socket, session, Check::move, arrival, now_us);
}

void take_reply(ClientRecord* session, const Arrival& arrival, std::uint64_t number)
{
    if (session->check != Check::move || number != session->check_nonce) return;
    if (!same_address(arrival.source, session->check_address)) return;
    // Whoever held the new address before has left it: the session writes from there now.
    if (ClientRecord* before = find_client(arrival.source); before != nullptr && before != session) {
        *before = ClientRecord{};
    }
    session->addr = arrival.source;
    session->local = arrival.local;
    end_check(session);
}

bool take_claim(int socket, ClientRecord* holder, const Arrival& arrival, std::int64_t now_us)
{
    if (holder->check == Check::claim || holder->check == Check::move) return false;
    // Heard 1.4 s ago, the holder counts as present and the login is refused; at 1.5 s it is
    // challenged.
    if (holder->check == Check::none && now_us - holder->heard_us < CHECK_US) return false;
    if (holder->check == Check::port_closed) {
        // Its port was reported closed: the check under way tells for the claim too.
        holder->check = Check::claim;
        // Nonce and times stay as they are: a claim made 0.6 s into the check waits only the 0.9 s
        // left.
        holder->check_address = arrival.source;
        holder->check_local = arrival.local;
        return true;
    }
    start_check(socket, holder, Check::claim, arrival, now_us);
    return true;
}

void tend_check(int socket, ClientRecord* slot, std::int64_t now_us)
{
    if (slot->check == Check::none || now_us < slot->check_due_us) return;
    if (now_us - slot->check_started_us >= CHECK_US) {
        expire(socket, slot, now_us);
        return;
    }
    challenge(socket, *slot, now_us);
    const std::int64_t end_us = slot->check_started_us + CHECK_US;
    // With steps of 0.5 s the challenges leave at 0, 0.5 and 1 s; the next due time is held to 1.5
    // s, when the branch above expires the check.
    slot->check_due_us =
        slot->check_due_us + CHALLENGE_EVERY_US < end_us ? slot->check_due_us + CHALLENGE_EVERY_US : end_us;
}

std::int64_t next_check_us(const ClientRecord& slot)
{
    return slot.check == Check::none ? INT64_MAX : slot.check_due_us;
}
