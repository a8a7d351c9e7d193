// An independent statement of what may reach a terminal, to check the
// programs' output against.
#pragma once

#include <string_view>

// No C0 control but tab, no DEL, no UTF-8 C1 control; ESC only where it
// starts a complete colour sequence, and only when colours are allowed.
inline bool terminal_safe(std::string_view text, bool colours_allowed)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B && colours_allowed) {
            if (i + 1 >= text.size() || text[i + 1] != '[') return false;
            std::size_t end = i + 2;
            while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
            if (end >= text.size() || text[end] != 'm') return false;
            i = end;
            continue;
        }
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}
