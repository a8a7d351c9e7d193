// Received lines that wait to be shown, as a value: while the terminal takes
// no output, is asked where its cursor is, or is to say the width of a
// character in the first of them. A bounded queue whose oldest give way,
// counted, and which says when its first line may ask a width or is shown
// without one. Pure: times in, what to do out.
#pragma once

#include "client/question.hpp"
#include "protocol/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Minutes of a busy chat; beyond that the oldest give way, counted, and the
// count is said once they have gone.
inline constexpr std::size_t LINES_WAITING = 4096;

// A line with a character to learn waits for one width at most, and no
// longer than widths are apart after it arrived: then it is shown with what
// is still unlearned at the most columns it may take, which a line of many
// such characters, asked at that pace, would otherwise wait seconds for.
inline constexpr std::int64_t UNCERTAIN_WAIT_NS = PROBE_INTERVAL_NS;

struct WaitingLines {
    char text[LINES_WAITING][MESSAGE_SIZE];
    std::size_t length[LINES_WAITING];
    std::int64_t arrived_ns[LINES_WAITING];
    std::size_t first;
    std::size_t count;
    std::size_t dropped;
    bool first_probed;  // a width of the first line has been asked: it waits no more for one
};

// Keeps text, made harmless first (so that a character of it can be drawn
// alone to learn its width), the oldest given up when there is no room.
void waiting_add(WaitingLines* lines, std::string_view text, std::int64_t now_ns);

// What the first line waits for now: nothing (it is shown), the width of
// its first character to learn (asked once widths may be asked, at
// next_probe_ns), or that time.
enum class FirstLine { none, show, probe, wait };
FirstLine waiting_first(const WaitingLines& lines, std::int64_t next_probe_ns, std::int64_t now_ns);

// When the first line is next to ask a width or be shown without one;
// INT64_MAX when it waits for no width.
std::int64_t waiting_due_ns(const WaitingLines& lines, std::int64_t next_probe_ns);

// The first line, to show or to probe (changed in place as it is shown).
char* waiting_first_text(WaitingLines* lines, std::size_t* length);

// A width of the first line was asked: it waits for no other.
void waiting_probed(WaitingLines* lines);

// The first line was shown.
void waiting_shown(WaitingLines* lines);

// Once none waits, the notice of the lines given up, "[-] N lines not shown:
// the terminal was not taking output", into out; its length, or 0 when
// there is none to say (said once).
std::size_t waiting_dropped_notice(WaitingLines* lines, char* out, std::size_t size);
