#include "protocol/text.hpp"

#include <utf8proc.h>
#include <cstdlib>

#include <cstring>

namespace {

// What starts text: a character, a control or a byte that starts no character.
struct Unit {
    std::size_t size;
    std::size_t shown;  // '?' shown for it, or 0 when it passes as it is
};

Unit next_unit(const unsigned char* text, std::size_t length)
{
    const unsigned char byte = text[0];
    if (byte < 0x80) return {1, (byte < 0x20 && byte != '\t') || byte == 0x7F ? 1u : 0u};
    const Utf8Character c = utf8_decode({reinterpret_cast<const char*>(text), length});
    // A bidirectional control is one character to its reader: one '?'.
    if (c.code_point >= 0 && bidirectional_control(c.code_point)) return {c.size, 1};
    if (c.code_point >= 0) return {c.size, c1_control(c.code_point) ? c.size : 0};
    return {1, c1_control(byte) ? 1u : 0u};  // not UTF-8: other bytes pass as they are
}

// Whether the parameters of a colour sequence set the default rendition:
// nothing but zeros and separators, "\033[m" and "\033[0m" among them.
bool resets_rendition(const unsigned char* parameters, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (parameters[i] != '0' && parameters[i] != ';') return false;
    }
    return true;
}

// Replaces the controls in place, the text moving up where one took fewer
// '?' than bytes; the bytes left after its new end become NUL.
Filtered replace_controls(char* text, std::size_t length, bool keep_sgr)
{
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    Filtered result{0, false};
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < length) {
        const std::size_t kept = keep_sgr ? sgr_length({reinterpret_cast<const char*>(bytes) + i, length - i}) : 0;
        if (kept > 0) {
            result.rendition_set = !resets_rendition(bytes + i + 2, kept - 3);
            std::memmove(bytes + out, bytes + i, kept);
            out += kept;
            i += kept;
            continue;
        }
        const Unit unit = next_unit(bytes + i, length - i);
        if (unit.shown > 0) {
            std::memset(bytes + out, '?', unit.shown);
            out += unit.shown;
        } else {
            std::memmove(bytes + out, bytes + i, unit.size);
            out += unit.size;
        }
        i += unit.size;
    }
    std::memset(bytes + out, '\0', length - out);
    result.length = out;
    return result;
}

}  // namespace

std::size_t copy_without_colours(std::string_view text, char* out)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t colour = text[i] == '\033' ? sgr_length(text.substr(i)) : 0;
        if (colour > 0) {
            i += colour;
        } else {
            out[length++] = text[i++];
        }
    }
    return length;
}

bool dumb_terminal()
{
    const char* term = std::getenv("TERM");
    return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

bool colours_wanted(bool terminal)
{
    const char* no_colour = std::getenv("NO_COLOR");
    return terminal && (no_colour == nullptr || *no_colour == '\0') && !dumb_terminal();
}

std::size_t sgr_length(std::string_view text)
{
    if (text.size() < 3 || text[0] != '\033' || text[1] != '[') return 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        if (text[i] == 'm') return i + 1;
        if ((text[i] < '0' || text[i] > '9') && text[i] != ';') return 0;
    }
    return 0;
}

Utf8Character utf8_decode(std::string_view text)
{
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t size = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                   static_cast<utf8proc_ssize_t>(text.size()), &c);
    if (size <= 0) return {-1, 1};
    return {c, static_cast<std::size_t>(size)};
}

bool utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t utf8_sequence_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::size_t utf8_cut(std::string_view text, std::size_t max)
{
    if (text.size() <= max) return text.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (!utf8_continuation(byte(max))) return max;
    // A character has at most 3 continuation bytes, so its lead is at most 3 back.
    for (std::size_t back = 1; back <= 3 && back <= max; ++back) {
        if (utf8_continuation(byte(max - back))) continue;
        return utf8_sequence_length(byte(max - back)) > back ? max - back : max;
    }
    return max;
}

std::string_view received_text(const char* buffer, std::size_t size)
{
    const void* end = std::memchr(buffer, '\0', size);
    if (end != nullptr) return {buffer, static_cast<std::size_t>(static_cast<const char*>(end) - buffer)};
    const std::string_view whole{buffer, size};
    return whole.substr(0, utf8_cut(whole, size - 1));
}

std::size_t neutralise(char* text, std::size_t length) { return replace_controls(text, length, false).length; }

Filtered filter_for_display(char* text, std::size_t length) { return replace_controls(text, length, true); }
