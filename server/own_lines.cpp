#include "server/own_lines.hpp"

#include "protocol/protocol.hpp"
#include "protocol/text.hpp"

#include <cstring>

namespace {

// Enough of a line to know it: its name, time and the start of its message.
constexpr std::size_t KEPT = 64;

// Lines remembered, in a ring; under load only the newest count, which is
// where a line sent straight back is found.
constexpr std::size_t LINES = 64;

struct OwnLine {
    char start[KEPT];  // neutralised, as another server sends it back
    std::size_t length;
    char time[TIME_TEXT_LENGTH];
    std::int64_t at_us;
};

struct OwnLines {
    OwnLine lines[LINES];
    std::size_t next;
};

OwnLines own;

bool contains(std::string_view text, std::string_view part)
{
    return memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

}  // namespace

void remember_own_line(std::string_view line, std::string_view time, std::int64_t now_us)
{
    OwnLine& kept = own.lines[own.next];
    own.next = (own.next + 1) % LINES;
    kept.length = line.copy(kept.start, utf8_cut(line, KEPT));
    neutralise(kept.start, kept.length);
    time.copy(kept.time, sizeof kept.time);
    kept.at_us = now_us;
}

bool holds_own_line(std::string_view text, std::int64_t now_us)
{
    // Every such line holds its time of day: only a text that holds a
    // recent one is compared further, so that other datagrams cost one search.
    std::string_view searched_time;
    bool time_found = false;
    for (std::size_t back = 1; back <= LINES; ++back) {
        const OwnLine& line = own.lines[(own.next + LINES - back) % LINES];
        if (line.length == 0 || now_us - line.at_us > OWN_LINE_MEMORY_US) break;
        const std::string_view time{line.time, sizeof line.time};
        if (time != searched_time) {
            searched_time = time;
            time_found = contains(text, time);
        }
        if (time_found && contains(text, {line.start, line.length})) return true;
    }
    return false;
}

void forget_own_lines() { own = OwnLines{}; }
