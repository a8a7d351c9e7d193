// A room with a key: every participant's datagrams travel in a DTLS session
// of its own between it and the server, opened with the room key. Before a
// source has answered a cookie the server keeps nothing of it; what a
// session carries is handed to dispatch as a datagram in the clear is
// without a key, and what goes to a participant goes in its session.
// Without a key none of this runs.
#pragma once

#include "server/client_table.hpp"
#include "server/server_socket.hpp"
#include "startup/key_file.hpp"

#include <cstddef>
#include <cstdint>

// Sessions held at once: one per slot of the table, and a few more for
// newcomers shaking hands while the table is full of participants.
inline constexpr std::size_t ROOM_SESSIONS = MAX_CLIENTS + 8;

// Opens the room to keyed sessions alone, from the socket. Returns why the
// library would not, or nullptr.
const char* room_sessions_start(int socket, const RoomKey& key);

// Whether the room has a key (room_sessions_start succeeded).
bool room_keyed();

// Takes one datagram that came to a keyed room: a ClientHello draws a
// cookie (within the answer budget) or, with a good one, a session; a
// record of a session is opened and what it carries dispatched; a datagram
// in the clear draws one short refusal within the budget, and nothing else.
void room_receive(int socket, const Arrival& arrival, const char* datagram, std::int64_t now_us, bool flooded);

// Seals size bytes at datagram, and the seal's SEAL_SIZE bytes after them
// when given, as one record of the session of `to`, into out (room for
// ROOM_MTU bytes). Returns the record's size; 0 when `to` has no open
// session, and nothing may go to it.
std::size_t room_seal(const Address& to, const char* datagram, std::size_t size, const char* seal, char* out);

// Whether `to` has an open session: a keyed participant.
bool room_session_open(const Address& to);

// Closes every session, as at start-up.
void forget_room_sessions();
