// Which of a writer's numbered lines the server has taken, one value per
// slot: each line is relayed once and in the writer's order, and the writer
// learns what was taken so that it sends again only what was not. Pure:
// numbers and times in, what to do and when to acknowledge out.
#pragma once

#include <cstdint>

// A bare acknowledgement waits this long after the first line it is owed
// for, for a datagram toward the writer that would carry it anyway, so that
// one goes at most once in as long per writer: a paste at the client's pace
// of 500 lines a second draws 100 a second, one per five lines, and a typed
// line is acknowledged within this time, which the writer's timeout allows.
inline constexpr std::int64_t ACK_DELAY_US = 10000;

struct TakenLines {
    std::uint64_t taken;   // the writer's lines taken, in order: the `acked` it is told
    bool owed;             // taken or a line heard since the writer was last told
    std::int64_t owed_us;  // the first such, while owed
};

// What becomes of a numbered line: taken (relayed); a duplicate of one
// taken (not relayed); early, after a line not yet here (not relayed: the
// writer sends again from the first not acknowledged, in order); or not
// numbered, from a client of another make (relayed as ever, and never
// acknowledged).
enum class LineTaken { take, duplicate, early, unnumbered };

// The writer's line numbered `number` (the seal's, 0 when none) came at now.
// Every numbered line makes an acknowledgement owed.
LineTaken taken_judge(TakenLines* lines, std::uint64_t number, std::int64_t now_us);

// A datagram that carries `acked` = lines.taken went to the writer: a bare
// acknowledgement, or any sealed datagram toward it.
void taken_told(TakenLines* lines);

// When a bare acknowledgement is to go if nothing else carries one first;
// INT64_MAX when none is owed.
std::int64_t taken_ack_at_us(const TakenLines& lines);

// A slot taken by a new participant (or a session started afresh): none taken.
inline void taken_fresh(TakenLines* lines) { *lines = TakenLines{}; }
