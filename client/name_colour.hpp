// A colour per name in the styled edition at a terminal: the sender's name in
// a relayed line, which the server draws in green for everyone, is drawn in
// one of a small palette chosen by a stable hash of the name, so that who
// said what shows at a glance. Green, the edition's colour for the user's
// own name, is left out of it; the wire and the log are unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Colours of the same length as the server's green, so that one takes the
// other's place in the line: red, magenta, cyan and their bright forms.
inline constexpr std::string_view NAME_PALETTE[] = {
    "\033[0;31m", "\033[0;35m", "\033[0;36m", "\033[0;91m", "\033[0;95m", "\033[0;96m",
};

// The palette's colour for a name: the same for the same bytes, in every run.
std::string_view name_colour(std::string_view name);

// In a styled relayed line (length bytes at line) whose message starts at
// `message` (as message_start finds it, 0 for a text of neither form), the
// colour of the sender's name replaced by its palette colour, in place. Any
// other text is left as it is.
void colour_sender(char* line, std::size_t length, std::size_t message);
