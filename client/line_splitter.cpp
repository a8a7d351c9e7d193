#include "client/line_splitter.hpp"

#include "protocol/text.hpp"

#include <cstring>

std::size_t chat_text_room(std::size_t username_length)
{
    return MESSAGE_SIZE - 1 - STYLED_LINE_OVERHEAD - username_length;
}

void splitter_start(LineSplitter* splitter, std::size_t room)
{
    splitter->length = 0;
    splitter->room = room;
    splitter->continued = false;
    splitter->line_ended = false;
    splitter->dropping = false;
}

std::size_t splitter_take(LineSplitter* s, std::string_view input)
{
    std::size_t taken = 0;
    while (taken < input.size() && !splitter_piece(s).ready) {
        const char byte = input[taken++];
        if (s->dropping) {
            s->dropping = byte != '\n';
        } else if (byte == '\n') {
            s->line_ended = true;
        } else {
            s->text[s->length++] = byte;
        }
    }
    return taken;
}

void splitter_end_input(LineSplitter* s)
{
    s->dropping = false;
    if (s->length > 0 || s->continued) s->line_ended = true;
}

Piece splitter_piece(const LineSplitter* s)
{
    const std::string_view text{s->text, s->length};
    // One byte past the room shows where the cut falls.
    if (s->length > s->room) {
        std::size_t cut = utf8_cut(text, s->room);
        // A piece after the first that started with '/' would be taken by the
        // server as its own piece of a line: "/who", "/me " or "/msg bob ",
        // the rest of a line to the room going to bob alone. The cut goes
        // one character earlier, so that the next piece starts with the
        // character before the '/', at worst "//", which asks nothing.
        if (text[cut] == '/') cut = utf8_cut(text, cut - 1);
        return {true, text.substr(0, cut), false};
    }
    if (s->line_ended) return {true, text, !s->continued};
    return {false, {}, false};
}

void splitter_sent(LineSplitter* s, const Piece& piece)
{
    // With room 4 and input ending after "abcde", "abcd" goes first and line_ended stays set, so
    // "e" follows as the last piece.
    if (s->line_ended && piece.text.size() == s->length) {
        splitter_start(s, s->room);
        return;
    }
    std::memmove(s->text, s->text + piece.text.size(), s->length - piece.text.size());
    s->length -= piece.text.size();
    s->continued = true;
}

void splitter_drop_line(LineSplitter* s)
{
    const bool ended = s->line_ended;
    splitter_start(s, s->room);
    s->dropping = !ended;
}
