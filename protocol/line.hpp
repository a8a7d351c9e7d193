// Composition of a line from a name, a time and a message in a given form.
#pragma once

#include "protocol.hpp"

#include <cstddef>
#include <string_view>

struct LineParts {
    std::string_view name;
    std::string_view time;
    std::string_view message;
};

// Shortens the message (and the name only when the name alone leaves no room),
// at character boundaries, so that the whole line fits capacity - 1 bytes.
LineParts fit_line(const LineForm& form, LineParts parts, std::size_t capacity);

// Writes the line of fit_line's parts into out, NUL-terminated; returns its length.
std::size_t compose_line(const LineForm& form, LineParts parts, char* out, std::size_t capacity);

// The time of day, "%X" of the local time, into a buffer of TIME_TEXT_SIZE.
std::string_view format_time_of_day(char* out);
