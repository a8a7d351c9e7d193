#include "protocol/text.hpp"

#include <cstring>

namespace {

// Bytes of a control at the start of text that must be replaced: 0 if none.
std::size_t control_length(const unsigned char* text, std::size_t length)
{
    const unsigned char byte = text[0];
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return 1;
    if (byte == 0xC2 && length > 1 && text[1] >= 0x80 && text[1] <= 0x9F) return 2;
    return 0;
}

// Length of a complete select-graphic-rendition sequence at the start of text: 0 if none.
std::size_t sgr_length(const unsigned char* text, std::size_t length)
{
    if (length < 3 || text[0] != 0x1B || text[1] != '[') return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] == 'm') return i + 1;
        if ((text[i] < '0' || text[i] > '9') && text[i] != ';') return 0;
    }
    return 0;
}

void replace_controls(char* text, std::size_t length, bool keep_sgr)
{
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const std::size_t kept = keep_sgr ? sgr_length(bytes + i, length - i) : 0;
        if (kept > 0) {
            i += kept;
            continue;
        }
        const std::size_t control = control_length(bytes + i, length - i);
        if (control == 0) {
            ++i;
            continue;
        }
        std::memset(bytes + i, '?', control);
        i += control;
    }
}

}  // namespace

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

void neutralise(char* text, std::size_t length) { replace_controls(text, length, false); }

void filter_for_display(char* text, std::size_t length) { replace_controls(text, length, true); }
