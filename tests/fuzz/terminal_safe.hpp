// An independent statement of what may reach a terminal, for the fuzz
// targets to check the programs' output against.
#pragma once

#include <cstdlib>
#include <string_view>

inline void check(bool condition)
{
    if (!condition) std::abort();
}

// No C0 control but tab, no DEL, no UTF-8 C1 control; ESC only where it
// starts a complete colour sequence, and only when colours are allowed.
inline void check_terminal_safe(std::string_view text, bool colours_allowed)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B && colours_allowed) {
            check(i + 1 < text.size() && text[i + 1] == '[');
            std::size_t end = i + 2;
            while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
            check(end < text.size() && text[end] == 'm');
            i = end;
            continue;
        }
        check(byte >= 0x20 || byte == '\t');
        check(byte != 0x7F);
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            check(next < 0x80 || next > 0x9F);
        }
    }
}
