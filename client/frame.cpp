/*
 * Gathers output in a fixed buffer; moves too pass frame_put's bounds check.
 */
#include "client/frame.hpp"

#include "protocol/text.hpp"

#include <cstdio>
#include <cstring>

void frame_put(Frame* frame, std::string_view bytes)
{
    if (frame->length + bytes.size() > sizeof frame->bytes) return;
    std::memcpy(frame->bytes + frame->length, bytes.data(), bytes.size());
    frame->length += bytes.size();
}

void frame_move(Frame* frame, int count, char direction)
{
    // Terminals take a count of 0 as 1, so sending it would move the cursor.
    if (count <= 0) return;
    char sequence[16];
    const int length = std::snprintf(sequence, sizeof sequence, "\033[%d%c", count, direction);
    frame_put(frame, printed(sequence, sizeof sequence, length));
}

// The view holds only while the frame lives.
std::string_view frame_text(const Frame& frame) { return {frame.bytes, frame.length}; }
