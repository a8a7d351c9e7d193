#include "client/resize.hpp"

namespace {

struct Prediction {
    Standing standing;
    int cursor_column;
};

Prediction kept_rows(const Layout& drawn, int columns)
{
    const int column = drawn.cursor.column < columns ? drawn.cursor.column : columns - 1;
    return {{drawn.cursor.row, layout_rows(drawn)}, column};
}

// The rows that wrapped are one run of cells, wrapped again at the new width.
// A line that ended at the margin ends with a line end of its own, which
// starts a row that no rewrap joins.
Prediction rewrapped(const Layout& drawn, int columns)
{
    const bool own_last_row = drawn.end.column == 0 && drawn.end.row > 0;
    const int cells = drawn.end.row * drawn.columns + (own_last_row ? 0 : drawn.end.column);
    const int text_rows = cells == 0 ? 1 : (cells + columns - 1) / columns;
    Prediction p{{0, text_rows + (own_last_row ? 1 : 0)}, 0};
    if (own_last_row && drawn.cursor.row == drawn.end.row) {
        p.standing.cursor_row = text_rows;
    } else {
        const int offset = drawn.cursor.row * drawn.columns + drawn.cursor.column;
        p.standing.cursor_row = offset / columns;
        p.cursor_column = offset % columns;
    }
    if (p.standing.rows < p.standing.cursor_row + 1) p.standing.rows = p.standing.cursor_row + 1;
    return p;
}

}  // namespace

Standing standing_after_resize(const Layout& drawn, int columns, Reported reported, Reflow* reflow)
{
    if (columns < 1) columns = 1;
    const Prediction kept = kept_rows(drawn, columns);
    const Prediction wrapped = rewrapped(drawn, columns);
    if (reported.known) {
        const bool fits_kept = reported.cursor.column == kept.cursor_column;
        const bool fits_wrapped = reported.cursor.column == wrapped.cursor_column;
        if (fits_kept != fits_wrapped) *reflow = fits_wrapped ? Reflow::rewraps : Reflow::keeps_rows;
    }
    Standing standing = kept.standing;
    if (*reflow == Reflow::rewraps) {
        standing = wrapped.standing;
    } else if (*reflow == Reflow::unknown && wrapped.standing.cursor_row < kept.standing.cursor_row) {
        standing = wrapped.standing;
    }
    // Rows above the top of the screen are out of reach, and need no clearing.
    if (reported.known && standing.cursor_row > reported.cursor.row) {
        standing.rows -= standing.cursor_row - reported.cursor.row;
        standing.cursor_row = reported.cursor.row;
    }
    return standing;
}
