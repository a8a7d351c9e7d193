// What the server answers a newcomer: a welcome when it is registered, and a
// refusal when a chat line comes from an address the table does not hold or
// the table is full. Answers go at the length of their text and within a
// budget of their own, so that nobody can use the server as a reflector.
#pragma once

#include "server/client_table.hpp"
#include "server/server_socket.hpp"

#include <cstdint>
#include <string_view>

// Refusals: at most one a second to one address, and this many a second in all.
inline constexpr int REFUSALS_PER_SECOND = 100;

// "[+] logged in as NAME (others here: N)", N the other registered participants.
void answer_welcome(int socket, const ClientRecord& client, std::size_t others);

// "[-] not logged in, line not relayed: TEXT", for a chat line from an address the table does not hold.
void refuse_line(int socket, const Arrival& arrival, std::string_view text, std::int64_t now_us);

// "[-] the chat is full (64 participants): not logged in".
void refuse_full(int socket, const Arrival& arrival, std::int64_t now_us);

// Whether text is an answer of a server of this system: sent back by another
// server, it never registers its sender and is never relayed.
bool is_server_answer(std::string_view text);
