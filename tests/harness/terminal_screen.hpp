// A real terminal model (libvterm) fed with what a program writes to its
// terminal, to read the screen as a user would see it: widths, wrapping at
// the margin and resizing as terminals do them. Sequences it does not know
// are recorded in `unknown`, for a test to fail on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

struct TerminalScreen {
    // A UTF-8 terminal, or an 8-bit one (Latin-1, where a byte 0x80 to 0x9F is a control).
    TerminalScreen(int rows, int columns, bool utf8 = true);
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;
    ~TerminalScreen();

    void feed(std::string_view bytes);
    void resize(int rows, int columns);

    // Every row, scrolled off or on screen, without trailing blanks, up to the
    // last non-empty one.
    std::vector<std::string> lines() const;
    int cursor_row() const;
    int cursor_column() const;
    // Whether the pen is as the terminal started: default colours, no bold.
    bool pen_is_default() const;

    std::vector<std::string> scrolled;  // rows that scrolled off the top
    std::string unknown;
    std::string replies;           // what the terminal answered, such as cursor position reports, for the program
    bool bracketed_paste = false;  // as the program last set it

private:
    VTerm* terminal;
    VTermScreen* screen;
    int rows;
    int columns;
    std::string row_text(int row) const;
};
