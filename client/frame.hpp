// One redraw of the terminal, composed whole so that it reaches the terminal
// in one write.
#pragma once

#include "client/line_text.hpp"
#include "client/mention.hpp"
#include "client/wrap.hpp"
#include "protocol/protocol.hpp"

#include <cstddef>
#include <string_view>

// The longest line one can type; a key that would pass it rings the bell.
inline constexpr std::size_t EDIT_CAPACITY = 16384;

// The longest text shown above the typed line: a received line with its
// mentions marked, which may be longer than a datagram.
inline constexpr std::size_t SHOWN_SIZE = marked_size(MESSAGE_SIZE);

struct Frame {
    // The typed line drawn, a received line and the moves around them.
    char bytes[drawn_size(EDIT_CAPACITY) + wrapped_size(SHOWN_SIZE) + 1024];
    std::size_t length;
};

// Appends bytes; what does not fit is left out whole, never cut.
void frame_put(Frame* frame, std::string_view bytes);

// A control sequence that moves the cursor count cells or rows in a
// direction ('A' up, 'B' down, 'C' right), or nothing for 0.
void frame_move(Frame* frame, int count, char direction);

std::string_view frame_text(const Frame& frame);
