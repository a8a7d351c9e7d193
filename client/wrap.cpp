#include "client/wrap.hpp"

#include "client/line_text.hpp"
#include "protocol/text.hpp"

#include <cstring>

namespace {

// Continuation rows are indented at most to here, so that the message keeps
// room on a narrow terminal; a line with no message part is indented so far.
constexpr int MOST_INDENT = 24;
constexpr int LEAST_INDENT = 2;

// Where the message of a relayed line starts: after the "] " that closes the
// time and the ": " after it (with colour sequences between in the styled
// form). The column there, or 0 when the text has no such head.
int message_column(std::string_view text, int columns)
{
    int column = 0;
    bool after_time = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t colour = sgr_length(text.substr(i))) {
            i += colour;
            continue;
        }
        if (after_time && text.substr(i, 2) == ": ") return column + 2 < columns ? column + 2 : 0;
        if (text[i] == ']') after_time = true;
        const std::size_t end = next_boundary(text, i);
        column += text[i] == '\t' ? TAB_WIDTH - column % TAB_WIDTH : character_width(text.substr(i, end - i));
        i = end;
    }
    return 0;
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
        int width = character[0] == '\t' ? TAB_WIDTH - column % TAB_WIDTH : character_width(character);
        if (column + width > columns && column > indent) {
            put("\r\n");
            for (int k = 0; k < indent; ++k) put(" ");
            column = indent;
            if (character[0] == '\t') width = TAB_WIDTH - column % TAB_WIDTH;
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
