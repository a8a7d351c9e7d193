// What the server answers unasked: a welcome when a newcomer is registered
// (carrying the token that proves it receives there), and a refusal when a
// chat line comes from an address the table does not hold or the table is
// full. Answers go at the length of their text and within one budget
// (answer_budget.hpp), so that nobody can use the server as a reflector.
#pragma once

#include "server/answer_budget.hpp"
#include "server/client_table.hpp"
#include "server/server_socket.hpp"

#include <cstdint>
#include <string_view>

// "[+] logged in as NAME (others here: N)", N the other registered
// participants, then the client's token after the text's NUL byte.
void answer_welcome(int socket, const ClientRecord& client, std::int64_t now_us);

// "[-] not logged in, line not relayed: TEXT", for a chat line from an address the table does not hold.
void refuse_line(int socket, const Arrival& arrival, std::string_view text, std::int64_t now_us);

// "[-] the name NAME is in use: not logged in", for a login under a name another participant holds.
void refuse_name_in_use(int socket, const Arrival& arrival, std::string_view name, std::int64_t now_us);

// "[-] the chat is full (64 participants): not logged in".
void refuse_full(int socket, const Arrival& arrival, std::int64_t now_us);

// "[-] no one here is called NAME", for a private line to a name not here.
void answer_no_one_called(int socket, const ClientRecord& client, std::string_view name, std::int64_t now_us);

// ACTION_NAME_TEXT, for a login under a name that would pass for an action.
void refuse_action_name(int socket, const Arrival& arrival, std::int64_t now_us);

// KEY_WANTED_TEXT, for a datagram in the clear to a room with a key.
void refuse_unkeyed(int socket, const Arrival& arrival, std::int64_t now_us);

// Whether an answer of the room's sessions before any session (a cookie, the
// word that a session is not held) may go to `to` now; counts it when it may.
bool answer_within_budget(const Address& to, Answer kind, std::int64_t now_us);

// A challenge of nonce to a session at `to` (its own address, or one it
// wrote from): the seal alone, with the session's token.
void send_challenge(int socket, const ClientRecord& session, const Address& to, const LocalAddress& local,
                    std::uint64_t nonce, std::int64_t now_us);

// The reply to a session's challenge of number, to where it came from.
void answer_challenge(int socket, const ClientRecord& session, const Arrival& arrival, std::uint64_t number,
                      std::int64_t now_us);

// Forgets every answer sent, as at start-up.
void forget_answers();
