// The lines kept for repair: the recent lines the server queued toward proven
// sessions, by their number in this run, and for each slot which of them went
// to it, in order, so that a reader that saw a gap gets what it missed, and
// only that, once in a while. Pure: it keeps bytes and counts and reads no
// clock but the `now` it is given.
//
// Memory: STORED_LINES datagrams of MESSAGE_SIZE bytes, some 4 MiB, and per
// slot a ring of SLOT_DELIVERIES numbers and repair times, 64 KiB a slot,
// 4 MiB for the table: one LineStore of about 8.2 MiB, of which a quiet
// chat touches only the pages of its recent lines.
#pragma once

#include "protocol/protocol.hpp"
#include "server/client_table.hpp"

#include <cstddef>
#include <cstdint>

// Lines held: minutes of a busy chat, and what a reader stopped for a few
// seconds or cut off for a minute missed, at a few lines a second from each
// of a dozen writers.
inline constexpr std::size_t STORED_LINES = 4096;

// A slot's deliveries remembered: as many as the store holds, since an older
// delivery to it has at least that many after it and so is no longer held.
inline constexpr std::size_t SLOT_DELIVERIES = STORED_LINES;

// A quiet session is told how many lines it was sent this long after the
// last, then after twice as long, and so on, NEWEST_TELLS times in all (at
// 50, 100, 200, 400 and 800 ms), until its reader says, by an ask, that it
// has them all: a lost last line is found and repaired in a few round trips
// of a LAN, sooner than a TCP chat's first retransmission (200 ms), and a
// lost tell is told again within the second a reader holds lines for. Each
// quiet spell costs a session one tell and its reader's answer, seals alone,
// when nothing is lost; none while lines flow.
inline constexpr std::int64_t NEWEST_PAUSE_US = 50000;
inline constexpr int NEWEST_TELLS = 5;

// A line sent again to a slot is sent again to it no sooner than this after:
// a repair lost on the way is had at the reader's next ask (the reader asks
// every tenth of a second while a gap is open), and asks that come together
// cost one repair.
inline constexpr std::int64_t REPAIR_AGAIN_US = 80000;
inline constexpr std::int64_t REPAIR_NEVER = INT64_MIN;
inline constexpr std::int64_t REPAIR_DONE = INT64_MAX;

struct StoredLine {
    char datagram[MESSAGE_SIZE];  // as queued, before any seal
    std::size_t size;
    std::uint64_t number;  // 0 while the place holds none
};

struct SlotDeliveries {
    std::uint64_t number[SLOT_DELIVERIES];  // its k-th line's number, at k % SLOT_DELIVERIES
    std::int64_t
        repaired_us[SLOT_DELIVERIES];  // k was last sent again then; REPAIR_NEVER, or REPAIR_DONE once counted gone
    std::uint64_t sent;                // lines sent to it in its session: the next k
    std::uint64_t gone_told;           // below the ring, those up to here were counted gone
    std::int64_t last_sent_us;
    int newest_told;           // tells of `sent` since the last line
    std::uint64_t reader_has;  // lines its reader said it has, in order, by its last ask
};

struct LineStore {
    StoredLine lines[STORED_LINES];  // the line numbered n at (n - 1) % STORED_LINES
    std::uint64_t last;              // the number given last; 0 before any
    SlotDeliveries slots[MAX_CLIENTS];
};

// Keeps a line queued toward proven sessions (size at most MESSAGE_SIZE) in
// place of the oldest; returns its number, the next of the run from 1.
std::uint64_t store_line(LineStore* store, const char* datagram, std::size_t size);

// The line numbered `number` went to slot now: returns its index there, the
// seal's `previous` (how many lines went to it before).
std::uint64_t store_delivered(LineStore* store, std::size_t slot, std::uint64_t number, std::int64_t now_us);

// A slot taken by a new participant: it was sent nothing.
void store_slot_fresh(LineStore* store, std::size_t slot);

// The slot's line of index k, or nullptr when it was never sent one or the
// store no longer holds it.
const StoredLine* store_slot_line(const LineStore& store, std::size_t slot, std::uint64_t k);

struct RepairAnswer {
    std::size_t count;   // indexes written to the caller's array, to send again in order
    std::uint64_t gone;  // of the range, how many the store no longer holds: a `gone` goes when not 0
};

// An ask of slot for its indexes [from, to) at now_us, which says its reader
// has every line before from (an empty one says just that): writes at most `room`
// indexes to send again to out (store_slot_line gives each line), and counts
// those no longer held. Only what slot was sent is answered, each index
// once in REPAIR_AGAIN_US, and each one gone counted once; what room leaves
// out stays to ask for again.
RepairAnswer store_ask(LineStore* store, std::size_t slot, std::uint64_t from, std::uint64_t to, std::uint64_t* out,
                       std::size_t room, std::int64_t now_us);

// Whether slot, quiet since its last line, is to be told now how many lines
// it was sent (a `newest` whose `previous` is store.slots[slot].sent); true
// at most NEWEST_TELLS times after each line, the pause doubling each time,
// and never once its reader has said it has them all.
bool store_newest_due(LineStore* store, std::size_t slot, std::int64_t now_us);

// When slot is next to be told its newest; INT64_MAX when not.
std::int64_t store_newest_at_us(const LineStore& store, std::size_t slot);
