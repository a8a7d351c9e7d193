// The lines this server composed in the last seconds. Another server of this
// system that holds this one as a participant (a forged registration) sends
// them back inside its own lines; relayed again, they would go round for ever.
#pragma once

#include <cstdint>
#include <string_view>

// How long a composed line is remembered: far longer than any way back.
inline constexpr std::int64_t OWN_LINE_MEMORY_US = 5 * 1000000LL;

// A line the relay composed at now_us, with the time-of-day text in it.
void remember_own_line(std::string_view line, std::string_view time, std::int64_t now_us);

// Whether a received text, neutralised, holds one of those lines.
bool holds_own_line(std::string_view text, std::int64_t now_us);

// Forgets every line, as at start-up.
void forget_own_lines();
