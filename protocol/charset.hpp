// The charset of the terminal a program writes to, as the locale's character
// type names it. The wire and the log are UTF-8; a terminal of another
// charset gets what it can show, with '?' for what it lacks, and never a byte
// 0x80 to 0x9F, which an 8-bit terminal takes for a control. Where the
// locale names no charset (the C and POSIX locales), the terminal is taken to
// be UTF-8, as terminals are.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string_view>

struct Charset {
    bool converting;  // the terminal's charset is not UTF-8
    iconv_t to_terminal;
    iconv_t from_terminal;
    char partial[8];  // the start of a character typed, whose rest is still to come
    std::size_t partial_length;
};

// Reads the character type of the locale (LC_CTYPE alone, so that nothing
// else the programs print changes). Returns whether it converts.
bool charset_from_locale(Charset* charset);

// UTF-8 text as the terminal shows it. out must hold at least text.size() + 16 bytes.
std::size_t charset_to_terminal(Charset* charset, std::string_view text, char* out, std::size_t out_size);

// Bytes typed at the terminal as UTF-8; a character cut short at the end is
// kept for the next call. out must hold at least 4 times the bytes, and 32 more.
std::size_t charset_from_terminal(Charset* charset, std::string_view typed, char* out, std::size_t out_size);
