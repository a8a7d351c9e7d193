// The edition of the program being built, and what the edition changes, in
// one table. Each program is built once per edition; the build defines
// EDITION_STYLED to 1 or 0.
#pragma once

#include "protocol/protocol.hpp"

#include <string_view>

#ifndef EDITION_STYLED
#error "define EDITION_STYLED to 1 (styled edition) or 0 (plain edition)"
#endif

inline constexpr Edition EDITION = EDITION_STYLED ? Edition::styled : Edition::plain;

struct EditionRules {
    // The server's.
    const LineForm& line;  // the relayed line's form
    bool relays_empty;     // an empty message is relayed
    bool echoes_and_logs;  // every delivery is echoed on standard output and logged
    bool banner;           // a banner at start, else a listing of the (empty) table
    // The client's.
    std::string_view prompt;       // asks for the username
    std::string_view before_name;  // stands before the username as it is typed
    std::string_view name_style;   // of the username, typed and confirmed
    std::string_view goodbye;      // said as the client leaves at its end or quit word
    std::string_view quit_word;    // the line that leaves; empty for none
};

inline constexpr auto STYLED_GOODBYE = join(SGR_GREEN, "you are exited.\n", SGR_RESET);

inline constexpr EditionRules PLAIN_RULES{
    .line = PLAIN_LINE,
    .relays_empty = true,
    .echoes_and_logs = false,
    .banner = false,
    // "tour" as the plain edition has always printed it; scripts wait for these words.
    .prompt = "Enter tour username:\n",
    .before_name = "",
    .name_style = "",
    .goodbye = "",
    .quit_word = "",
};

inline constexpr EditionRules STYLED_RULES{
    .line = STYLED_LINE,
    .relays_empty = false,
    .echoes_and_logs = true,
    .banner = true,
    .prompt = "Enter your username:\n",
    .before_name = "\t",
    .name_style = SGR_GREEN,
    .goodbye = STYLED_GOODBYE,
    .quit_word = "quit",
};

inline constexpr const EditionRules& RULES = EDITION == Edition::styled ? STYLED_RULES : PLAIN_RULES;
