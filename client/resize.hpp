// Where a typed line stands after the terminal has changed its width. Some
// terminals keep their rows as they were drawn, cutting what no longer fits;
// most join the rows that wrapped and wrap them again at the new width. Which
// one this terminal does shows in where it reports the cursor.
#pragma once

#include "client/line_text.hpp"

// The typed line as it was drawn: at what width, where its cursor stood and
// where its text ended, in rows from its first row.
struct Layout {
    int columns;
    Position cursor;
    Position end;
};

constexpr int layout_rows(const Layout& layout) { return layout.end.row + 1; }

enum class Reflow { unknown, rewraps, keeps_rows };

// What the editor needs to clear the line: the rows from its first row on
// the screen to the cursor, and all the rows it takes on the screen.
struct Standing {
    int cursor_row;
    int rows;
};

// The cursor as the terminal reported it, counted from 0.
struct Reported {
    bool known;  // false when the terminal did not answer
    Position cursor;
};

// Where the line drawn as `drawn` stands now that the terminal is `columns`
// wide. A report that fits one way of resizing alone tells how this terminal
// resizes, and *reflow keeps it; while that is unknown, the way that leaves
// fewer rows to clear is taken, so that no row of other text is erased.
Standing standing_after_resize(const Layout& drawn, int columns, Reported reported, Reflow* reflow);
