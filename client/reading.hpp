// The reader's order: the server's lines to this session, each shown once and
// in the server's order, a gap asked for again and waited for a second at
// most, and what cannot be had said where it would have stood. Each line
// comes with its index in the session (the seal's `previous`: how many lines
// the server sent the session before it). Pure: arrivals and times in, what
// to show and what to ask out.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Lines held behind a gap: a second of a busy chat, and what a reader
// stopped for a few seconds finds in its socket's buffer. One further ahead
// is not held: it is asked for again with the gap. Some 512 KiB.
inline constexpr std::size_t HELD_LINES = 512;

// A gap is waited for this long from when it opened: then what is still
// missing is said lost and what was held is shown.
inline constexpr std::int64_t GAP_WAIT_NS = 1000000000;

// A gap is asked for at once and again this often while it waits, ten asks
// in its second, in case an ask or the server's repair is lost on the way:
// at a fifth of all packets lost, a line is then lost for good once in
// some 30,000 (each try, an ask and its repair, fails 36 times in 100).
inline constexpr std::int64_t ASK_AGAIN_NS = 100000000;

struct HeldLine {
    char text[MESSAGE_SIZE];
    std::size_t length;
    bool held;
};

// Why lines are said lost: their second is over; the server said it no
// longer holds them; or the server restarted.
enum class LostWhy { waited, gone, restarted };

struct Reading {
    HeldLine held[HELD_LINES];  // the line of index i at i % HELD_LINES, for i in [seen, seen + HELD_LINES)
    std::uint64_t seen;         // lines shown or said lost: the index of the next to show
    std::uint64_t known;        // lines the server sent, as far as the client knows
    std::int64_t gap_since;     // while seen < known: when the gap opened
    std::int64_t ask_at;        // while seen < known: when the next ask goes
    std::uint64_t settle_to;    // below this, what is missing is said lost now
    LostWhy why;                // the reason for those
    bool fresh_after;           // a restart: the session starts afresh once those are said
};

// What becomes of an arrival: shown now (and then whatever reading_next
// releases after it); held behind a gap; already shown or held (dropped);
// or too far ahead to hold (dropped, and asked for again with the gap).
enum class Arrival { show, hold, duplicate, beyond };

// A line of the session of index `previous`, text as received, came at now.
Arrival reading_arrived(Reading* reading, std::uint64_t previous, std::string_view text, std::int64_t now_ns);

// The server said it sent the session `sent` lines so far (a `newest`): a
// last line lost opens a gap.
void reading_newest(Reading* reading, std::uint64_t sent, std::int64_t now_ns);

// The server said `count` lines of an ask are no longer held: the first
// `count` missing are said lost at once.
void reading_gone(Reading* reading, std::uint64_t count);

// The server restarted (its run changed): what is missing is said lost, what
// was held is shown, and the next lines are of a new session, from index 0,
// once reading_next has given all that (call it until none first).
void reading_restart(Reading* reading);

// The next thing to show, in order: a held line, or a count of lines lost
// and why; call until none. The text stays valid until the next arrival.
enum class ReadingShow { none, line, lost };
struct ReadingOut {
    ReadingShow show;
    std::string_view text;  // a line
    std::uint64_t lost;     // lines lost
    LostWhy why;
};
ReadingOut reading_next(Reading* reading, std::int64_t now_ns);

// Whether an ask goes now, for the session's indexes [*from, *to); when it
// does, the next is due ASK_AGAIN_NS later.
bool reading_ask(Reading* reading, std::int64_t now_ns, std::uint64_t* from, std::uint64_t* to);

// When the next ask goes or the gap's second is over; INT64_MAX when no gap.
std::int64_t reading_next_event_ns(const Reading& reading);

// "[-] 3 lines lost", with why when known, into out; its length.
std::size_t reading_lost_notice(std::uint64_t lost, LostWhy why, char* out, std::size_t size);
