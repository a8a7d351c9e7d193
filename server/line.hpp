// Composition of a line from a name, a time and a message in a given form.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <ctime>
#include <string_view>

struct LineParts {
    std::string_view name;
    std::string_view time;
    std::string_view message;
};

// Shortens the message (and the name only when the name alone leaves no room),
// at character boundaries, so that the whole line fits capacity - 1 bytes.
LineParts fit_line(const LineForm& form, LineParts parts, std::size_t capacity);

// Writes the line of the parts into out, NUL-terminated; returns its length.
// The parts are written as given: fit them first with fit_line for this form
// and capacity. Parts that do not fit are clipped at capacity - 1 bytes, never
// written past out, though a clip may fall inside a character.
std::size_t compose_line(const LineForm& form, LineParts parts, char* out, std::size_t capacity);

// Buffer of the time-of-day text.
inline constexpr std::size_t TIME_TEXT_SIZE = 128;

// The time of day as "%X" formats the local time, for one second.
struct TimeOfDay {
    std::time_t second = -1;
    char text[TIME_TEXT_SIZE];
    std::size_t length = 0;
};

// The time of day now. Taken at every call, it is formatted anew only when the
// second has changed: the local time of a second never changes, as the time
// zone is read once, at start-up.
std::string_view time_of_day(TimeOfDay* clock);
