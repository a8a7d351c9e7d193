// A small terminal emulator: reads what a program wrote to its terminal and
// keeps the screen as a user would see it. It knows the sequences the client
// writes; any other is recorded in `unknown`, for a test to fail on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TerminalScreen {
    int rows;
    int columns;
    std::vector<std::vector<std::string>> cells;  // one UTF-8 character per cell; "" after a wide one
    std::vector<std::string> scrolled;            // rows that scrolled off the top
    int row = 0;
    int column = 0;
    bool wrap_pending = false;  // the cursor waits at the right margin
    std::string unknown;

    TerminalScreen(int rows, int columns);
    void feed(std::string_view bytes);
    // Every row, scrolled off or on screen, without trailing blanks, up to the last non-empty one.
    std::vector<std::string> lines() const;

private:
    std::string partial;  // an unfinished sequence or character at the end of a feed
    void put(const std::string& character, int width);
    void line_feed();
    bool control_sequence(std::string_view parameters, char final);
};
