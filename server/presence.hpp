// Who is here, told: a notice to the others when a participant registers or
// is freed, paced by notice_pace; the answer to /who; and, to the holder of
// a name that someone else tried to log in under, who tried. Each is the
// server's own datagram, at its text's length, so that a client can tell it
// from a relayed line.
#pragma once

#include "server/client_table.hpp"

#include <cstdint>

// Why a participant was freed, as the notice says it.
enum class Leaving {
    port_closed,       // its host reported nothing listens at its port (a proven one: and it did not answer)
    silent,            // it kept itself alive, then went silent past the limit
    relay,             // it sent back this server's own lines
    replaced,          // another login under another name came from its address
    quit,              // its client said, as it ended, with its token
    unanswered_claim,  // a login came under its name, and it answered no challenge
};

// A participant registered or started afresh: none of the lines queued for
// the slot's last participant, a new token, and the welcome that carries it.
// The others are told of it once it proves (announce_joined).
void welcome_newcomer(int socket, ClientRecord* client, std::int64_t now_us);

// A restarted server takes its participants back in its first seconds (each
// client logs in again within its keep-alive, with the session of the run
// before): they are told once, as a list, not as a join each.
inline constexpr std::int64_t RESTART_WINDOW_US = 5 * 1000000LL;

// The server starts at now_us: its first seconds are the window above.
void presence_start(std::int64_t now_us);

// "[+] NAME is here" to every other participant, when it has proved it
// receives; for one taken back in the server's first seconds, the list of
// everyone here at the window's end instead.
void announce_joined(const ClientRecord& client, std::int64_t now_us);

// "[-] NAME has left (REASON)" to every other participant, before the slot
// is freed; nothing for one that never proved, which was never announced.
void announce_left(const ClientRecord& client, Leaving reason, std::int64_t now_us);

// The summaries of notices beyond the pace, when due: "[+] N more are here",
// "[-] N more have left"; and at the end of the server's first seconds, when
// participants were taken back in them, "[+] here: NAME, NAME (N)" to everyone.
void announce_due(std::int64_t now_us);

// When they are next due; INT64_MAX when never.
std::int64_t next_announcement_us();

// The answer to a participant's /who, at the pace of presence_pace, within
// what the relay may send it.
void answer_who(int socket, ClientRecord* client, std::int64_t now_us);

// To the participant holding a name, that someone tried to log in under it,
// at the pace of presence_pace, and once a minute for the same claimant. It is
// not told who: an address is the operator's to see (in the roster), not
// something to hand anyone who can make the server send a notice.
void tell_holder(int socket, ClientRecord* holder, const Address& claimant, std::int64_t now_us);

// Forgets the pace of the notices, as at start-up.
void forget_notices();
