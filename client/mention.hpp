// Lines that name the user: a received line whose message holds the user's
// own name as a whole word ("alice," "@alice" "alice:", not "malice"), in
// either case of its ASCII letters, is shown with each mention highlighted,
// and rings the terminal's bell, at most once a second.
#pragma once

#include "pace/due_bucket.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The highlight: reverse video, and back, leaving the line's colours as they were.
inline constexpr std::string_view MENTION_ON = "\033[7m";
inline constexpr std::string_view MENTION_OFF = "\033[27m";

// Mentions marked in one line at most; later ones are left as they are.
inline constexpr std::size_t MENTIONS_MARKED = 8;

// Room for a line of `length` bytes with its mentions marked.
constexpr std::size_t marked_size(std::size_t length)
{
    return length + MENTIONS_MARKED * (MENTION_ON.size() + MENTION_OFF.size());
}

// Copies line into out (marked_size(line.size()) bytes) with each mention of
// name in its message, which starts at `message` (after the head of name and
// time, as message_start finds it; 0 for a text of neither form, which has
// no message), between MENTION_ON and MENTION_OFF. Returns the length;
// *mentioned tells whether there was any.
std::size_t mark_mentions(std::string_view line, std::size_t message, std::string_view name, char* out,
                          bool* mentioned);

inline constexpr std::int64_t BELL_INTERVAL_NS = 1000000000;

// Whether a mention at now_ns rings the bell, whose rings so far the bucket
// holds; counts it when it does.
bool bell_due(DueBucket* rung, std::int64_t now_ns);
