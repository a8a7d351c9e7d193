#include "client/wrap.hpp"

#include "client/line_text.hpp"
#include "protocol/protocol.hpp"
#include "protocol/text.hpp"

#include <cstring>

namespace {

// A line with no message part is indented so far, so that its continuation
// rows show as the line's.
constexpr int LEAST_INDENT = 2;

// The column where the message of a relayed line starts, or 0 when the text
// is of neither line form or its head fills the row.
int message_column(std::string_view text, std::size_t message, int columns)
{
    const std::string_view head = text.substr(0, message);
    int column = 0;
    for (std::size_t i = 0; i < head.size();) {
        if (const std::size_t colour = sgr_length(head.substr(i))) {
            i += colour;
            continue;
        }
        const std::size_t end = next_boundary(head, i);
        column += head[i] == '\t' ? tab_width(column, columns) : widest_width(head.substr(i, end - i));
        i = end;
    }
    return column < columns ? column : 0;
}

// The columns of the word that starts at text[i], up to the next blank;
// colour sequences take none.
int word_width(std::string_view text, std::size_t i, int columns)
{
    int width = 0;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
        if (const std::size_t colour = sgr_length(text.substr(i))) {
            i += colour;
            continue;
        }
        const std::size_t end = next_boundary(text, i);
        width += widest_width(text.substr(i, end - i));
        if (width > columns) return width;  // longer than any row: no need to count on
        i = end;
    }
    return width;
}

}  // namespace

std::size_t wrap_received(std::string_view text, std::size_t message, int columns, char* out, std::size_t out_size)
{
    std::size_t length = 0;
    const auto put = [&](std::string_view bytes) {
        if (length + bytes.size() > out_size) return;
        std::memcpy(out + length, bytes.data(), bytes.size());
        length += bytes.size();
    };
    int indent = message_column(text, message, columns);
    if (indent < LEAST_INDENT) indent = LEAST_INDENT;
    if (indent > MOST_INDENT) indent = MOST_INDENT;
    if (indent >= columns) indent = 0;
    int column = 0;
    const auto new_row = [&] {
        put("\r\n");
        for (int k = 0; k < indent; ++k) put(" ");
        column = indent;
    };
    bool word_starts = true;  // the next character that is no blank starts a word
    bool long_word = false;   // the word is longer than a row's room: the terminal wraps it
    // The terminal wrapped a long word: its tail starts a row, unindented, so
    // what follows it starts a row of the client's, indented. A tail has no
    // spaces; a line's head has: no row can start with a forged head.
    bool tail_starts_row = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t colour = sgr_length(text.substr(i))) {
            put(text.substr(i, colour));
            i += colour;
            continue;
        }
        const std::size_t end = next_boundary(text, i);
        const std::string_view character = text.substr(i, end - i);
        if (character == " ") {
            // A space never starts a row: at the margin it is the row's end.
            if (tail_starts_row || (column + 1 > columns && column > indent)) {
                tail_starts_row = false;
                new_row();
            } else {
                put(character);
                ++column;
            }
            word_starts = true;
            long_word = false;
            i = end;
            continue;
        }
        if (word_starts && character[0] != '\t') {
            // A word goes whole to the next row when it fits a row there; one
            // longer than that (a link) is left unbroken to the terminal's own
            // wrap, so that selecting it gives it whole. Either starts within
            // a row, never at the start of one the terminal would begin.
            word_starts = false;
            if (column >= columns) new_row();
            const int width = word_width(text, i, columns);
            long_word = indent + width > columns;
            if (!long_word && column + width > columns && column > indent) new_row();
        }
        int width = character[0] == '\t' ? tab_width(column, columns) : widest_width(character);
        if (long_word) {
            if (column + width > columns) {
                column = 0;  // where the terminal's wrap takes it
                tail_starts_row = true;
            }
            put(character);
            column += width;
            i = end;
            continue;
        }
        if (tail_starts_row || (column + width > columns && column > indent)) {
            tail_starts_row = false;
            new_row();
            if (character[0] == '\t') width = tab_width(column, columns);
        }
        if (character[0] == '\t') {
            // Blanks, so that the row's end is where the client counts it.
            for (int k = 0; k < width && column + k < columns; ++k) put(" ");
            word_starts = true;
            long_word = false;
        } else {
            put(character);
        }
        column += width;
        i = end;
    }
    return length;
}
