// Lines finished at the terminal, waiting to go, as a value: while a paste
// is still coming nothing of it goes, and a paste of many lines waits for
// its user to say whether to send it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A pasted block of more lines than this is not sent before its user says so.
inline constexpr std::size_t PASTE_GUARD_LINES = 100;

// The most of one paste the client holds; lines beyond it are dropped, and
// said to be.
inline constexpr std::size_t PASTE_LIMIT = 16 << 20;

enum class Paste {
    none,    // lines go as they are finished
    coming,  // a paste has begun and not ended: its lines are held
    asking,  // a long paste ended and waits for y or n
};

struct Outbox {
    std::string bytes;  // lines, each with its line end
    std::size_t next;   // what has gone of bytes
    Paste paste;
    std::size_t held_from;      // where the paste's lines start in bytes
    std::size_t paste_lines;    // lines of the paste held
    std::size_t dropped_lines;  // lines of the paste beyond the limit
    std::string asked;          // the paste asked about
    std::size_t asked_lines;
    std::size_t limit;        // PASTE_LIMIT, or less for a test
    std::size_t guard_lines;  // PASTE_GUARD_LINES, or less for a test
};

void outbox_start(Outbox* outbox, std::size_t limit = PASTE_LIMIT, std::size_t guard_lines = PASTE_GUARD_LINES);

// A line finished (without its line end).
void outbox_line(Outbox* outbox, std::string_view line);

void outbox_paste_started(Outbox* outbox);

// What ending a paste has to say: lines dropped beyond the limit, and the
// lines asked about (0 when the paste goes as it is).
struct PasteEnded {
    std::size_t dropped;
    std::size_t asked;
};
PasteEnded outbox_paste_ended(Outbox* outbox);

// The answer to the question about a long paste: y sends it, n or Ctrl-C
// drops it, any other key is no answer.
enum class Answer { none, send, drop };
Answer outbox_answer(Outbox* outbox, unsigned char key);

// What may go now, and that some of it went.
std::string_view outbox_ready(const Outbox& outbox);
void outbox_taken(Outbox* outbox, std::size_t length);

// Whether lines are still to go, or held.
bool outbox_holds_lines(const Outbox& outbox);

// The lines in text, as the outbox counts them: its line ends.
std::size_t lines_in(std::string_view text);

// Ctrl-C while lines are going: what was not sent is dropped. Returns how
// many lines that was.
std::size_t outbox_stop(Outbox* outbox);
