// The loop guard: no line goes round for ever, between the server and
// itself or between servers.
//
// A forged registration of the server's own socket would make it relay to
// itself: datagrams from its own socket are dropped. Another server of this
// system that holds this one as a participant (a forged registration there)
// sends this one's lines back inside its own: the guard remembers the lines
// this server composed in the last seconds. A person who quotes a line sends
// it as it was shown; a relay sends it as the message of a line of its own,
// after a name and a time of day, and that alone is taken for an echo.
#pragma once

#include "protocol/address.hpp"
#include "server/client_table.hpp"

#include <cstdint>
#include <string_view>

// The address and port the server's socket is bound to, at now_us on the
// monotonic clock.
void loop_guard_bind(const Address& bound, std::int64_t now_us);

// Whether a datagram comes from the server's own socket: the bound address
// and port, or, bound to the any address, any address of this host with the
// server's port, at now_us on the monotonic clock. Such a datagram is never
// the word of a participant; one the server cannot clear is taken as its own.
bool from_own_socket(const Address& source, std::int64_t now_us);

// How long a composed line is remembered: far longer than any way back.
inline constexpr std::int64_t OWN_LINE_MEMORY_US = 5 * 1000000LL;

// Echoes from one participant within OWN_LINE_MEMORY_US that make it a
// relay: each is dropped (its line has reached everyone already), and at
// the second the sender is freed. Two, so that one line that happened to
// look like an echo costs nobody a slot.
inline constexpr std::uint32_t ECHOES_OF_A_RELAY = 2;

// A line the relay composed at now_us, with the time-of-day text in it.
void remember_own_line(std::string_view line, std::string_view time, std::int64_t now_us);

enum class Echo {
    none,     // a line of a person: relay it
    dropped,  // an echo: drop it
    relay,    // an echo again: the sender is a relay, to be freed
};

// What the loop guard makes of a participant's text at now_us; counts its echoes.
Echo judge_echo(ClientRecord* sender, std::string_view text, std::int64_t now_us);

// Forgets every line, as at start-up.
void forget_own_lines();
