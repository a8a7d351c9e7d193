// What a line typed at the terminal asks for: most are chat, sent as typed;
// "/help" is the client's own, and sends nothing; a line that starts with
// "//" is sent with one "/" less, so that "//help" sends the text "/help"
// (and "//who" sends "/who", which the server takes as its question, as it
// does any line that is exactly that). Every other line that starts with "/"
// is sent as typed: "/who", "/me" and "/msg" are asked of the server.
#pragma once

#include "protocol/answers.hpp"

#include <string_view>

inline constexpr std::string_view HELP_COMMAND = "/help";

// What /help shows, a line of text each: the keys and the commands.
inline constexpr std::string_view HELP_LINES[] = {
    "[ i ] Enter sends the line. Move: Left, Right, Ctrl-B, Ctrl-F, Home, End,",
    "[ i ]   Ctrl-A, Ctrl-E; by word Alt-B, Alt-F, Ctrl-Left, Ctrl-Right.",
    "[ i ] Erase: Backspace, Delete, Ctrl-D, Ctrl-K, Ctrl-U, Ctrl-W; a word:",
    "[ i ]   Alt-D, Ctrl-Delete after, Alt-Backspace before. Ctrl-Y puts back,",
    "[ i ]   Alt-Y the erasure before; Ctrl-T swaps; Ctrl-_, Ctrl-X Ctrl-U undo.",
    "[ i ] Up, Down, Ctrl-P, Ctrl-N: the lines sent; Ctrl-R, Ctrl-S search them,",
    "[ i ]   Escape, Ctrl-G leave the search. Tab completes a name. Ctrl-L redraws.",
    "[ i ] Ctrl-C stops lines going out, else clears the line, and on an empty",
    "[ i ]   line ends the client, as Ctrl-\\ does; Ctrl-Z stops it; Ctrl-D on an",
    "[ i ]   empty line leaves.",
    "[ i ] /who asks the server who is here; /me TEXT is an action; /msg NAME",
    "[ i ]   TEXT goes to NAME alone; /help shows this, sending nothing; a line",
    "[ i ]   that starts with // is sent with one / less.",
};

enum class Typed { chat, help };

struct TypedLine {
    Typed kind;
    std::string_view text;  // what goes, for chat
};

TypedLine read_typed_line(std::string_view line);

// Whether a line sent shows at the terminal as the user's own, in the chat's
// form: not the server's question, which no one else sees; its answer shows.
constexpr bool shows_as_said(std::string_view sent) { return sent != WHO_COMMAND; }
