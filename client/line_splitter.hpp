// Cuts a typed line into chat pieces as its bytes come, so that a line of any
// length goes out whole, in datagrams that no server has to cut.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <string_view>

struct LineSplitter {
    char text[MESSAGE_SIZE];  // the part of the current line not sent yet
    std::size_t length;
    std::size_t room;  // bytes of text per piece
    bool continued;    // a piece of this line has gone
};

// Bytes of text per piece for a username of this length: with the styled
// line's fixed parts and time, name and text then fit one line datagram.
std::size_t chat_text_room(std::size_t username_length);

void splitter_start(LineSplitter* splitter, std::size_t room);

// Adds one byte of the line (never its line end). Returns the length of the
// piece at the start of text that must go now, ending on a character
// boundary, or 0 while the line still fits.
std::size_t splitter_add(LineSplitter* splitter, char byte);

// Removes a piece that has gone from the start of text.
void splitter_sent(LineSplitter* splitter, std::size_t piece);

// The rest of the line at its end, after which the splitter takes a new line.
std::string_view splitter_rest(const LineSplitter* splitter);
void splitter_next_line(LineSplitter* splitter);
