#include "client/wrap.hpp"

#include "client/line_text.hpp"
#include "protocol/protocol.hpp"
#include "protocol/text.hpp"

#include <cstring>

namespace {

// Continuation rows are indented at most to here, so that the message keeps
// room on a narrow terminal; a line with no message part is indented so far.
constexpr int MOST_INDENT = 24;
constexpr int LEAST_INDENT = 2;

// The column where the message of a relayed line starts, or 0 when the text
// is of neither line form or its head fills the row.
int message_column(std::string_view text, int columns)
{
    const std::string_view head = text.substr(0, message_start(text));
    int column = 0;
    for (std::size_t i = 0; i < head.size();) {
        if (const std::size_t colour = sgr_length(head.substr(i))) {
            i += colour;
            continue;
        }
        const std::size_t end = next_boundary(head, i);
        column += head[i] == '\t' ? tab_width(column, columns) : character_width(head.substr(i, end - i));
        i = end;
    }
    return column < columns ? column : 0;
}

}  // namespace

std::size_t wrap_received(std::string_view text, int columns, char* out, std::size_t out_size)
{
    std::size_t length = 0;
    const auto put = [&](std::string_view bytes) {
        if (length + bytes.size() > out_size) return;
        std::memcpy(out + length, bytes.data(), bytes.size());
        length += bytes.size();
    };
    int indent = message_column(text, columns);
    if (indent < LEAST_INDENT) indent = LEAST_INDENT;
    if (indent > MOST_INDENT) indent = MOST_INDENT;
    if (indent >= columns) indent = 0;
    int column = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t colour = sgr_length(text.substr(i))) {
            put(text.substr(i, colour));
            i += colour;
            continue;
        }
        const std::size_t end = next_boundary(text, i);
        const std::string_view character = text.substr(i, end - i);
        int width = character[0] == '\t' ? tab_width(column, columns) : character_width(character);
        if (column + width > columns && column > indent) {
            put("\r\n");
            for (int k = 0; k < indent; ++k) put(" ");
            column = indent;
            if (character[0] == '\t') width = tab_width(column, columns);
        }
        if (character[0] == '\t') {
            // Blanks, so that the row's end is where the client counts it.
            for (int k = 0; k < width && column + k < columns; ++k) put(" ");
        } else {
            put(character);
        }
        column += width;
        i = end;
    }
    return length;
}
