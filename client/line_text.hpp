// The typed line as a terminal shows it: where its characters begin and end,
// how many columns each takes, and where each falls on the rows of a
// terminal of a given width. Pure functions of the text, for the editor.
#pragma once

#include <cstddef>
#include <string_view>

// Columns of a tab stop.
inline constexpr int TAB_WIDTH = 8;

// Columns the character takes on the screen; one that is not shown as it is
// takes one, as '?'.
int character_width(std::string_view character);

// Columns a tab takes at `column` of a row `columns` wide, for the typed line
// and received lines alike: to the next tab stop, cut at the margin, as
// terminals do; at the margin itself a whole stop, so that it goes on at the
// start of the next row.
int tab_width(int column, int columns);

// Terminals disagree on the width of some clusters (an emoji with a skin
// tone, joined emoji, flags, the emoji presentation selector): the client
// asks the terminal it runs on, once per distinct cluster, and remembers.
// Whether the width of this character is such a question not yet answered.
bool width_uncertain(std::string_view character);
void learn_width(std::string_view character, int width);

// The most columns a terminal may give the character: its learned width, or
// for a cluster terminals disagree on that is not learned, each of its code
// points drawn apart at two columns. A received line wrapped at these widths
// breaks its rows at or before the terminal's margin, never past it, so
// none of its text can start a row of the terminal's making.
int widest_width(std::string_view character);

// The first character of text whose width is still to be learned, or nothing.
std::string_view first_uncertain(std::string_view text);

// The end of the character that starts at `at`: a user-perceived character,
// with its combining marks and joiners, which moves and erases as one.
std::size_t next_boundary(std::string_view text, std::size_t at);

// The start of the character that ends at `at`.
std::size_t previous_boundary(std::string_view text, std::size_t at);

// Where the word that ends at or before `at` starts, and where the word that
// starts at or after `at` ends: a word is a run of letters and digits, as
// moving by word takes it.
std::size_t word_start(std::string_view text, std::size_t at);
std::size_t word_end(std::string_view text, std::size_t at);

// The same start for a word that is a run of anything but blanks, as Ctrl-W
// takes it.
std::size_t blank_separated_word_start(std::string_view text, std::size_t at);

struct Position {
    int row;     // rows below the line's first row
    int column;  // from the terminal's left margin
};

// How the line is drawn from start_column of its first row on a terminal of
// `columns` columns: the bytes written (unprintable characters as '?', tabs as
// blanks to the next tab stop; a character too wide for the end of a row goes
// where the terminal puts it, to the start of the next), and where the
// character at `cursor` begins and the text ends. Whatever ends at the right
// margin ends with a line end, so that the end is always a cell of its own.
struct Drawn {
    std::size_t length;  // bytes written to out
    Position cursor;
    Position end;
    bool cut;  // the text goes on below the window
};

// The rows of the line to draw, from its first: a line taller than the
// terminal is drawn in part. Positions are then counted from `first`.
struct RowWindow {
    int first = 0;
    int rows = 1 << 30;
};

Drawn draw_line(std::string_view text, std::size_t cursor, int start_column, int columns, char* out,
                std::size_t out_size, RowWindow window = {});

// The most bytes draw_line writes for a text of this many bytes.
constexpr std::size_t drawn_size(std::size_t text_size) { return text_size * TAB_WIDTH + 2; }
