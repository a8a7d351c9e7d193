// Sending a registered participant's message on to every other participant.
#pragma once

#include "server/client_table.hpp"

#include <cstdint>
#include <string_view>

// Queues one line datagram for each other active slot that the line may
// reach (see proof.hpp; full_size: the text came in a datagram of a line's
// size), sent in slot order; the styled edition also echoes and logs each
// delivery, and relays no empty message. Each line composed is remembered,
// at now_us, as one of the server's own. False, and nothing done, when the
// queue is full.
bool relay_message(const ClientRecord& sender, std::string_view text, bool full_size, std::int64_t now_us);

// An action, "/me TEXT": the line of the same form and to the same
// participants, under the sender's name marked as an action's.
bool relay_action(const ClientRecord& sender, std::string_view text, bool full_size, std::int64_t now_us);

// A private line, "/msg NAME TEXT": to recipient alone, its message marked
// private, within what the relay may send it, and to no one when the
// recipient is the sender; neither echoed nor logged, as
// a line between two people is no part of the room's record.
bool relay_private(const ClientRecord& sender, const ClientRecord& recipient, std::string_view text, bool full_size,
                   std::int64_t now_us);
