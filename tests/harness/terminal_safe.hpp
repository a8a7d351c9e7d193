// An independent statement of what may reach a terminal, to check the
// programs' output against.
#pragma once

#include <cstddef>
#include <string_view>

// Size of the well-formed UTF-8 character at text[i], or 0 when none starts there.
inline std::size_t well_formed_size(std::string_view text, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    const std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
    if (size == 0 || i + size > text.size()) return 0;
    for (std::size_t k = 1; k < size; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    }
    const unsigned char second = at(i + 1);
    // No overlong form, no surrogate, nothing beyond U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return size;
}

// No C0 control but tab, no DEL, no C1 control, neither in its UTF-8 form nor
// as a raw byte 0x80 to 0x9F outside a well-formed character; ESC only where
// it starts a complete colour sequence, and only when colours are allowed.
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
        if (byte < 0x80) continue;
        const std::size_t size = well_formed_size(text, i);
        if (size == 0) {
            if (byte <= 0x9F) return false;
            continue;
        }
        if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
        i += size - 1;
    }
    return true;
}
