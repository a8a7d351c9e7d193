/*
 * Fits a line's parts to a buffer, joins them there, and keeps the formatted time between calls.
 */
#include "server/line.hpp"

#include "protocol/text.hpp"

#include <cstring>
#include <ctime>

LineParts fit_line(const LineForm& form, LineParts parts, std::size_t capacity)
{
    const std::size_t fixed = fixed_length(form) + parts.time.size();
    // With capacity 100 and 30 fixed bytes, time included, room is 69: a 20-byte name leaves 49
    // for the message. Capacity must be at least 1, or the subtraction wraps.
    const std::size_t room = capacity - 1 > fixed ? capacity - 1 - fixed : 0;
    parts.name = parts.name.substr(0, utf8_cut(parts.name, room));
    parts.message = parts.message.substr(0, utf8_cut(parts.message, room - parts.name.size()));
    return parts;
}

std::size_t compose_line(const LineForm& form, LineParts parts, char* out, std::size_t capacity)
{
    const std::string_view pieces[] = {form.before_name,    parts.name,    form.before_time,  parts.time,
                                       form.before_message, parts.message, form.after_message};
    std::size_t length = 0;
    for (const std::string_view piece : pieces) {
        const std::size_t n = piece.size() < capacity - 1 - length ? piece.size() : capacity - 1 - length;
        // An empty view may hold a null pointer, which memcpy must not get.
        if (n == 0) continue;
        std::memcpy(out + length, piece.data(), n);
        length += n;
    }
    out[length] = '\0';
    return length;
}

std::string_view time_of_day(TimeOfDay* clock)
{
    const std::time_t now = std::time(nullptr);
    if (now != clock->second) {
        std::tm local{};
        clock->second = now;
        // Length 0 on failure keeps the stale text from being shown.
        clock->length =
            localtime_r(&now, &local) != nullptr ? std::strftime(clock->text, sizeof clock->text, "%X", &local) : 0;
    }
    return {clock->text, clock->length};
}
