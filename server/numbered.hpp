// Numbered lines between the relay and the sessions of this system's
// clients: every line queued toward a proven session is numbered and kept
// for repair (line_store.hpp), each delivery's seal says its number, how many
// lines went to that session before it, and how many of that session's own
// lines the relay has taken (taken_lines.hpp); a writer's numbered line is
// relayed once and in its order; a reader's ask is answered with what it
// missed, once; a quiet session is told its newest count. A participant of
// another make, never proven, is sent what it always was.
#pragma once

#include "server/client_table.hpp"
#include "server/server_socket.hpp"

#include <cstddef>
#include <cstdint>

// The number of a line queued toward recipients (a bit a slot), kept for
// repair when any of them is proven; 0 when none is.
std::uint64_t number_line(const char* datagram, std::size_t size, std::uint64_t recipients);

// Writes at out the seal of the line numbered `number` as it is sent to the
// proven recipient at now_us: that delivery is counted as the session's next.
void seal_delivery(const ClientRecord& recipient, std::uint64_t number, std::int64_t now_us, char* out);

// A session's numbers start at its proof, as the relay's memory of what it
// sent and took there: at nothing. An acknowledgement of nothing goes at
// once, so that the client knows from the start that this relay numbers.
void start_numbering(int socket, const ClientRecord& session);

// Whether the session's line numbered `number` (0 when it is not numbered)
// is to be relayed: once, and in its writer's order.
bool take_numbered(const ClientRecord& session, std::uint64_t number, std::int64_t now_us);

// The session asks again, at now_us, for its lines of index [from, to):
// each that the relay still holds goes again, at most a batch of them and
// each at most once in a while (line_store.hpp); of those it no longer
// holds, the count.
void answer_ask(int socket, const ClientRecord& session, std::uint64_t from, std::uint64_t to, std::int64_t now_us);

// Sends what the clock has made due: acknowledgements that no line carried,
// and quiet sessions' newest counts. Returns when the next is due, INT64_MAX
// when none is.
std::int64_t tend_numbered(int socket, std::int64_t now_us);

// When tend_numbered is next due.
std::int64_t next_numbered_us();

// Forgets every number, as at start-up.
void forget_numbers();
