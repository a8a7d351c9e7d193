/*
 * Formats a local time and joins seven pieces into one line, measuring them all first so that out
 * is untouched when they do not fit.
 */
#include "client/own_line.hpp"

#include <cstring>
#include <initializer_list>

TimeText local_time_of_day(std::time_t at)
{
    TimeText time{};
    std::tm local{};
    localtime_r(&at, &local);
    // The size includes the terminating null that strftime writes after the eight characters.
    std::strftime(time.text, sizeof time.text, "%H:%M:%S", &local);
    return time;
}

std::size_t compose_own_line(const LineForm& form, std::string_view name, std::string_view time, std::string_view text,
                             char* out, std::size_t capacity)
{
    const std::initializer_list<std::string_view> pieces{form.before_name,    name, form.before_time,  time,
                                                         form.before_message, text, form.after_message};
    std::size_t length = 0;
    for (const std::string_view piece : pieces) length += piece.size();
    // A line of exactly capacity bytes fits, as no terminator is added.
    if (length > capacity) return 0;
    length = 0;
    for (const std::string_view piece : pieces) {
        std::memcpy(out + length, piece.data(), piece.size());
        length += piece.size();
    }
    return length;
}
