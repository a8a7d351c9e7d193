// The user's own line as the others see it: after Enter the typed text is
// shown in the chat's form (the name, the local time of day as the server
// writes it, the text), so that the screen reads as one conversation.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <ctime>
#include <string_view>

// Room for an own line shown in the chat's form; a longer one stays as typed.
inline constexpr std::size_t OWN_LINE_SIZE = MESSAGE_SIZE;

// The time of day of `at` in local time, HH:MM:SS, as the server writes it.
struct TimeText {
    char text[TIME_TEXT_LENGTH + 1];
};
TimeText local_time_of_day(std::time_t at);

// Writes the line of form for name, time and text into out (capacity bytes).
// Returns its length, or 0 when it does not fit.
std::size_t compose_own_line(const LineForm& form, std::string_view name, std::string_view time, std::string_view text,
                             char* out, std::size_t capacity);

// The same for a line as it was sent: an action ("/me waves") under the name
// marked as an action's, as the others see it; a private line ("/msg bob
// hi") with its text marked with whom it went to, "(to bob) hi"; any other
// as it was sent.
std::size_t compose_sent_line(const LineForm& form, std::string_view name, std::string_view time, std::string_view sent,
                              char* out, std::size_t capacity);
