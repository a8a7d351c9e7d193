// The bytes a terminal sends, decoded into keys: characters, controls, the
// Alt-prefixed keys, control sequences, the marks around a pasted block and
// the terminal's answers to a cursor position request. Pure: no terminal
// here, so that every key can be tested as bytes.
#pragma once

#include <cstddef>
#include <string_view>

enum class KeyKind {
    none,       // inside a sequence or a character, or a byte that makes no key
    character,  // a well-formed, printable UTF-8 character (no C1 control)
    control,    // a C0 control or DEL; the line ends, CR LF as one
    alt,        // Escape, then a printable ASCII byte or Backspace
    sequence,   // ESC "[" parameters final, or ESC "O" final
    position,   // the answer to a cursor position request: ESC "[" row ";" column "R"
};

struct Key {
    KeyKind kind;
    char bytes[4];  // character: its UTF-8 bytes; control and alt: the byte
    std::size_t size;
    char parameters[16];  // sequence: what stands between "[" and the final byte
    std::size_t parameters_length;
    char final;  // sequence: the final byte
    int row;     // position: from 1, as the terminal counts
    int column;
    bool pasted;  // inside a pasted block
    std::string_view text() const { return {bytes, size}; }
    std::string_view sequence_parameters() const { return {parameters, parameters_length}; }
};

// string_control: inside an operating-system command or another string
// (ESC ] P X ^ _), which a paste may hold and which is no text; string_escape:
// an Escape inside one, which ends it when a backslash follows.
enum class Decoding { text, escape, control_sequence, single_shift, character, string_control, string_escape };

struct KeyDecoder {
    Decoding state;
    char sequence[16];  // parameters of a control sequence
    std::size_t sequence_length;
    bool sequence_overlong;  // more parameters than fit: the sequence is no key
    char character[4];
    std::size_t have;
    std::size_t need;
    bool pasting;
    bool after_return;  // a line feed right after a carriage return ends no line
};

// The key that this byte completes; KeyKind::none while one is not complete.
// The marks around a pasted block make no key; they set `pasting`.
Key decode_key(KeyDecoder* decoder, unsigned char byte);

// Whether the decoder waits inside an escape sequence: when nothing more
// comes soon, the Escape was a key of its own.
bool decoder_inside_sequence(const KeyDecoder& decoder);

// Nothing more came: a pending Escape was a lone key, which does nothing.
void decoder_timed_out(KeyDecoder* decoder);
