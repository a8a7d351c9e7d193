// Cuts the lines of the input into chat pieces, so that a line of any length
// goes out whole, in datagrams that no server has to cut.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <string_view>

struct LineSplitter {
    char text[MESSAGE_SIZE];  // the part of the current line not sent yet
    std::size_t length;
    std::size_t room;  // bytes of text per piece
    bool continued;    // a piece of this line has gone
    bool line_ended;   // its line end, or the end of the input, was taken
    bool dropping;     // the rest of the current line is dropped as it is taken
};

// Bytes of text per piece for a username of this length: with the styled
// line's fixed parts and time, name and text then fit one line datagram.
std::size_t chat_text_room(std::size_t username_length);

void splitter_start(LineSplitter* splitter, std::size_t room);

// Takes bytes of the input, up to and including a line end (which is not
// kept), or until a piece must go. Returns how many it took; it takes none
// while a piece is waiting to go.
std::size_t splitter_take(LineSplitter* splitter, std::string_view input);

// The input has ended: a line that has begun ends with it.
void splitter_end_input(LineSplitter* splitter);

struct Piece {
    bool ready;             // a piece must go now
    std::string_view text;  // ending on a character boundary
    bool whole_line;        // the piece is a line of its own, as typed
};

Piece splitter_piece(const LineSplitter* splitter);

// The piece has gone; after a line's last, the splitter takes a new line.
void splitter_sent(LineSplitter* splitter, const Piece& piece);

// The current line is not sent: what the splitter holds of it goes, and so
// does the rest of it as it is taken, up to its line end.
void splitter_drop_line(LineSplitter* splitter);
