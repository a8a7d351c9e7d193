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
}

std::size_t splitter_add(LineSplitter* splitter, char byte)
{
    splitter->text[splitter->length++] = byte;
    if (splitter->length <= splitter->room) return 0;
    return utf8_cut({splitter->text, splitter->length}, splitter->room);
}

void splitter_sent(LineSplitter* splitter, std::size_t piece)
{
    std::memmove(splitter->text, splitter->text + piece, splitter->length - piece);
    splitter->length -= piece;
    splitter->continued = true;
}

std::string_view splitter_rest(const LineSplitter* splitter) { return {splitter->text, splitter->length}; }

void splitter_next_line(LineSplitter* splitter) { splitter_start(splitter, splitter->room); }
