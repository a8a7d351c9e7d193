// Byte rules for texts that come from the network: where they may be cut and
// which bytes must never reach a terminal or the chat log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// One character at the start of text: its code point and size, or, for a byte
// that starts no well-formed UTF-8 character (an overlong form, a surrogate,
// a sequence cut short), the code point -1 and the size 1.
struct Utf8Character {
    std::int32_t code_point;
    std::size_t size;
};

Utf8Character utf8_decode(std::string_view text);

// The C1 controls, as code points and as raw bytes: a terminal in an 8-bit
// mode takes a lone byte 0x9B as a control sequence introducer.
constexpr bool c1_control(std::int32_t c) { return c >= 0x80 && c <= 0x9F; }

// The bidirectional embedding, override and isolate controls: shown, they
// reorder what follows them on the screen. (The joiners emoji need are no
// such control.)
constexpr bool bidirectional_control(std::int32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool utf8_continuation(unsigned char byte);

// Length of the UTF-8 sequence that a lead byte starts; 1 for ASCII and for
// bytes that start no sequence.
std::size_t utf8_sequence_length(unsigned char lead);

// The longest prefix of text, at most max bytes, that does not end inside a
// UTF-8 character. Bytes that are not UTF-8 are cut at max, as plain bytes.
std::size_t utf8_cut(std::string_view text, std::size_t max);

// The text of a received datagram buffer: up to its first NUL byte, or, when
// the buffer holds none, at most size - 1 bytes ending on a character boundary.
std::string_view received_text(const char* buffer, std::size_t size);

// Replaces every terminal control by '?', in place, and returns the text's
// new length: C0 controls except tab, DEL, both bytes of the UTF-8 form of a
// C1 control and a byte 0x80 to 0x9F that is not part of a well-formed UTF-8
// character each by one '?', and a bidirectional control, a character of
// three bytes, by one. The bytes after the new length, up to the old one,
// become NUL.
std::size_t neutralise(char* text, std::size_t length);

// What snprintf wrote into a buffer of size bytes, given what it returned:
// nothing after an error, and the part that fitted when the text was cut.
constexpr std::string_view printed(const char* buffer, std::size_t size, int returned)
{
    return {buffer, returned < 0                                ? 0
                    : static_cast<std::size_t>(returned) < size ? static_cast<std::size_t>(returned)
                                                                : size - 1};
}

// Length of a complete select-graphic-rendition sequence (ESC "[" digits and
// ";" "m", which sets colours and takes no column) at the start of text: 0
// if none.
std::size_t sgr_length(std::string_view text);

// Copies text to out (at least text.size() bytes) without its complete
// select-graphic-rendition sequences. Returns the bytes copied.
std::size_t copy_without_colours(std::string_view text, char* out);

// Whether TERM names no terminal that moves its cursor or shows colours:
// unset, empty or "dumb".
bool dumb_terminal();

// Whether colours may be written to a stream that is (or is not) a terminal:
// not to a file or a pipe, nor to a dumb terminal, nor when NO_COLOR is set
// to anything (no-color.org).
bool colours_wanted(bool terminal);

struct Filtered {
    std::size_t length;  // of the text now
    bool rendition_set;  // its colour sequences leave a colour or attribute set at its end
};

// As neutralise, but complete select-graphic-rendition sequences (ESC "["
// digits and ";" "m") stay, so that coloured lines keep their colours; with
// a colour left set, whoever shows the text must reset the terminal after.
Filtered filter_for_display(char* text, std::size_t length);
