#include "client/keys.hpp"

#include "protocol/text.hpp"

namespace {

constexpr unsigned char ESCAPE = 0x1B;
constexpr unsigned char DELETE = 0x7F;

// "row;column", each 1 to 5 digits and not 0.
bool parse_position(std::string_view parameters, int* row, int* column)
{
    int* values[] = {row, column};
    std::size_t at = 0;
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            if (at == parameters.size() || parameters[at] != ';') return false;
            ++at;
        }
        *values[i] = 0;
        std::size_t digits = 0;
        for (; at < parameters.size() && parameters[at] >= '0' && parameters[at] <= '9' && digits < 5; ++at, ++digits) {
            *values[i] = *values[i] * 10 + (parameters[at] - '0');
        }
        if (*values[i] == 0) return false;
    }
    return at == parameters.size();
}

Key key_of(KeyKind kind, const KeyDecoder& decoder)
{
    Key key{};
    key.kind = kind;
    key.pasted = decoder.pasting;
    return key;
}

Key byte_key(KeyKind kind, const KeyDecoder& decoder, unsigned char byte)
{
    Key key = key_of(kind, decoder);
    key.bytes[0] = static_cast<char>(byte);
    key.size = 1;
    return key;
}

// A control sequence complete: a paste mark, a position report or a key.
Key finish_sequence(KeyDecoder* d, char final)
{
    const std::string_view parameters{d->sequence, d->sequence_length};
    if (d->sequence_overlong) return key_of(KeyKind::none, *d);
    if (final == '~' && parameters == "200") {
        d->pasting = true;
        return key_of(KeyKind::none, *d);
    }
    if (final == '~' && parameters == "201") {
        d->pasting = false;
        return key_of(KeyKind::none, *d);
    }
    if (final == 'R') {
        Key key = key_of(KeyKind::position, *d);
        if (parse_position(parameters, &key.row, &key.column)) return key;
    }
    Key key = key_of(KeyKind::sequence, *d);
    key.parameters_length = parameters.copy(key.parameters, sizeof key.parameters);
    key.final = final;
    return key;
}

// A character's bytes complete: a key unless malformed or a control (C1).
Key finish_character(KeyDecoder* d)
{
    const std::string_view bytes{d->character, d->need};
    const Utf8Character c = utf8_decode(bytes);
    if (c.code_point < 0 || c.size != bytes.size() || c1_control(c.code_point)) return key_of(KeyKind::none, *d);
    Key key = key_of(KeyKind::character, *d);
    key.size = bytes.copy(key.bytes, sizeof key.bytes);
    return key;
}

}  // namespace

Key decode_key(KeyDecoder* d, unsigned char byte)
{
    const bool line_feed_after_return = d->after_return && byte == '\n';
    d->after_return = byte == '\r';
    switch (d->state) {
        case Decoding::string_control:
            // Ended by BEL, or by any other control, which is then a key of its
            // own: a string cut short never swallows a line end.
            if (byte == ESCAPE) {
                d->state = Decoding::string_escape;
                return key_of(KeyKind::none, *d);
            }
            if (byte >= 0x20 && byte != DELETE) return key_of(KeyKind::none, *d);
            d->state = Decoding::text;
            if (byte == 0x07) return key_of(KeyKind::none, *d);
            break;
        case Decoding::string_escape:
            if (byte == '\\') {  // the string terminator, ESC backslash
                d->state = Decoding::text;
                return key_of(KeyKind::none, *d);
            }
            d->state = Decoding::escape;  // the Escape starts what follows, as the end of a paste
            return decode_key(d, byte);
        case Decoding::escape:
            if (byte == ESCAPE) return key_of(KeyKind::none, *d);  // the Escape before was a key of its own
            d->sequence_length = 0;
            d->sequence_overlong = false;
            if (byte == '[') {
                d->state = Decoding::control_sequence;
                return key_of(KeyKind::none, *d);
            }
            if (byte == 'O') {
                d->state = Decoding::single_shift;
                return key_of(KeyKind::none, *d);
            }
            if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
                d->state = Decoding::string_control;
                return key_of(KeyKind::none, *d);
            }
            d->state = Decoding::text;
            // Alt with a printable key, or with Backspace (DEL or Ctrl-H); with
            // another control, an Escape and that key typed at once.
            if (byte <= DELETE) return byte_key(KeyKind::alt, *d, byte);
            return byte_key(KeyKind::none, *d, byte);
        case Decoding::control_sequence:
            if (byte >= 0x40 && byte <= 0x7E) {
                d->state = Decoding::text;
                return finish_sequence(d, static_cast<char>(byte));
            }
            if (d->sequence_length < sizeof d->sequence) {
                d->sequence[d->sequence_length++] = static_cast<char>(byte);
            } else {
                d->sequence_overlong = true;
            }
            return key_of(KeyKind::none, *d);
        case Decoding::single_shift:
            d->state = Decoding::text;
            return finish_sequence(d, static_cast<char>(byte));
        case Decoding::character:
            if (utf8_continuation(byte)) {
                d->character[d->have++] = static_cast<char>(byte);
                if (d->have < d->need) return key_of(KeyKind::none, *d);
                d->state = Decoding::text;
                return finish_character(d);
            }
            d->state = Decoding::text;  // a broken character is dropped; this byte starts afresh
            break;
        case Decoding::text:
            break;
    }
    if (byte == ESCAPE) {
        d->state = Decoding::escape;
        return key_of(KeyKind::none, *d);
    }
    if (byte >= 0x80) {
        d->need = utf8_sequence_length(byte);
        if (d->need > 1) {
            d->character[0] = static_cast<char>(byte);
            d->have = 1;
            d->state = Decoding::character;
        }
        return key_of(KeyKind::none, *d);
    }
    if (byte >= 0x20 && byte != DELETE) return byte_key(KeyKind::character, *d, byte);
    if (line_feed_after_return) return key_of(KeyKind::none, *d);  // CR LF is one line end
    return byte_key(KeyKind::control, *d, byte);
}

bool decoder_inside_sequence(const KeyDecoder& d)
{
    return d.state == Decoding::escape || d.state == Decoding::control_sequence || d.state == Decoding::single_shift;
}

void decoder_timed_out(KeyDecoder* d)
{
    if (decoder_inside_sequence(*d)) d->state = Decoding::text;
}
