// The writer's lines the server has not acknowledged: numbered 1, 2, ... in
// the session, kept in order, and sent again in order from the first not
// acknowledged when the timeout runs out, which backs off as in QUIC's probe
// timeout: the smoothed round trip and its variance from acknowledgements of
// lines sent once, doubling on each expiry. A line long unacknowledged is to
// be told to the user once, and a new session sends every kept line again,
// renumbered. Pure: lines, acknowledgements and times in, what to send and
// say out; the caller's pacer paces what it sends.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Lines kept: minutes of typing, or a long paste, while the server is down
// or restarting; beyond that the oldest are given up, counted. Some 500 KiB.
inline constexpr std::size_t UNACKED_LINES = 500;

// The timeout before any round trip is measured: a LAN's round trip is well
// below it, and a first line lost costs no more than a quarter second.
inline constexpr std::int64_t FIRST_TIMEOUT_NS = 250000000;

// The least timeout: the round trips measured include the server's wait of
// up to 10 ms before a bare acknowledgement, and a loopback's or a LAN's
// round trip of well under a millisecond would otherwise time out a line
// the server is about to acknowledge.
inline constexpr std::int64_t LEAST_TIMEOUT_NS = 20000000;

// The most a timeout grows to by doubling: a server down for a while is
// sent the kept lines every 4 s, far below the client's pace, and is found
// again within 4 s of its return by that alone (a new session finds it
// sooner).
inline constexpr std::int64_t MOST_TIMEOUT_NS = 4000000000;

// A line not acknowledged this long after it was first kept is told to the
// user, once: long beyond any repair's round trip, short enough to be
// useful while the user still remembers typing it.
inline constexpr std::int64_t TELL_NS = 3000000000;

struct UnackedLine {
    char text[MESSAGE_SIZE];
    std::size_t length;
    std::int64_t kept_ns;  // when it was first kept
    std::int64_t sent_ns;  // its last send
    int sends;             // in this session: a round trip is measured from a line sent once
};

struct Unacked {
    UnackedLine lines[UNACKED_LINES];  // a ring, the oldest at head; its i-th is numbered acked + 1 + i
    std::size_t head;
    std::size_t count;
    std::uint64_t acked;        // the session's lines the server acknowledged, in order
    std::size_t to_send;        // kept lines before this have gone in the current pass
    std::size_t sent;           // kept lines that went at least once in the session
    std::size_t told;           // kept lines, from the oldest, told to the user
    std::uint64_t given_up;     // lines given up for want of room, not yet said
    std::int64_t last_sent_ns;  // the last send, from which the timeout runs
    std::int64_t smoothed_ns;   // the smoothed round trip, once measured
    std::int64_t variance_ns;   // and its mean deviation
    bool measured;
    int expiries;  // timeouts since the last acknowledgement that took a line
};

// Keeps a typed piece to go after what is kept; returns its number. With no
// room the oldest is given up and counted: the lines after it are numbered
// one lower and all go again from the first, since the server, which takes
// each writer's lines in order, never took the one given up.
std::uint64_t unacked_add(Unacked* unacked, std::string_view text, std::int64_t now_ns);

// The next line to send, now, in order, or nullptr; *number is its number.
// When the timeout ran out since the last send, every kept line is due
// again from the first, and the timeout doubles.
const UnackedLine* unacked_to_send(Unacked* unacked, std::int64_t now_ns, std::uint64_t* number);

// The line unacked_to_send gave went now.
void unacked_sent(Unacked* unacked, std::int64_t now_ns);

// The server acknowledged the session's lines up to acked (the seal's
// `acked`): they are forgotten, told or not, and a line sent once that this
// acknowledgement took last measures the round trip.
void unacked_acked(Unacked* unacked, std::uint64_t acked, std::int64_t now_ns);

// Toward a server that has not shown it acknowledges (one that does not
// number lines never will), the oldest lines that went and were kept before
// kept_before_ns are let go without a word, as if acknowledged, measuring
// nothing: each goes once, as to any server of another make.
void unacked_let_go(Unacked* unacked, std::int64_t kept_before_ns);

// A new session (the server restarted): every kept line is renumbered from 1
// and goes again, once each, in order.
void unacked_new_session(Unacked* unacked);

// The oldest line not acknowledged TELL_NS after it was kept and not told
// yet, or nullptr: "[-] not delivered yet: TEXT…" goes once for it.
const UnackedLine* unacked_to_tell(Unacked* unacked, std::int64_t now_ns);

// Lines given up since last asked: the caller says so.
std::uint64_t unacked_given_up(Unacked* unacked);

// A round trip measured without a line: from the session's proof to the
// server's first acknowledgement, so that the first lines' timeout is the
// link's and not the guess made before any measure.
void unacked_measured(Unacked* unacked, std::int64_t round_trip_ns);

// The timeout now: from the round trip once measured, doubled by each expiry.
std::int64_t unacked_timeout_ns(const Unacked& unacked);

// When a line next goes (at or before now while one is due) or is to be
// told; INT64_MAX when none is kept.
std::int64_t unacked_next_event_ns(const Unacked& unacked);
