/*
 * Checks how the client works out, after the terminal changes width, how many rows its line now
 * takes and which of them holds the cursor. Each case gives the layout as drawn, the new width and
 * the cursor position the terminal reported, if it answered. The reported column can tell whether
 * the terminal rewrapped the rows or kept them. That finding goes in and out through one Reflow
 * value, so an earlier resize can settle a later one that is unclear.
 */
#include "client/resize.hpp"

#include <gtest/gtest.h>

namespace {

// A line of 43 columns drawn at 20 columns: three rows, the cursor at its end.
constexpr Layout THREE_ROWS{20, {2, 3}, {2, 3}};

TEST(Resize, TheReportedCursorTellsHowTheTerminalResizedAndWhereTheLineIs)
{
    // The 43 cells at 50 columns put the cursor in column 43 if rewrapped and in column 3 if kept.
    // At 15 they make 2 * 15 + 13, so column 13 means rewrapped. At 10 they make five rows with
    // the cursor in row 4, but a reported row of 1 leaves room for only one row above it, hence
    // {1, 2}.
    const struct {
        const char* what;
        Layout drawn;
        int columns;
        Reported reported;
        Reflow known;  // before
        Standing standing;
        // Stays as it was before when there is no answer or when both ways fit the report.
        Reflow learned;
    } cases[] = {
        {"widened, the rows kept", THREE_ROWS, 50, {true, {20, 3}}, Reflow::unknown, {2, 3}, Reflow::keeps_rows},
        {"widened, the rows rewrapped", THREE_ROWS, 50, {true, {18, 43}}, Reflow::unknown, {0, 1}, Reflow::rewraps},
        {"narrowed, the rows rewrapped", THREE_ROWS, 15, {true, {20, 13}}, Reflow::unknown, {2, 3}, Reflow::rewraps},
        {"narrowed, the rows kept", THREE_ROWS, 15, {true, {20, 3}}, Reflow::unknown, {2, 3}, Reflow::keeps_rows},
        {"rewrapped to more rows", THREE_ROWS, 10, {true, {20, 3}}, Reflow::rewraps, {4, 5}, Reflow::rewraps},
        // 20 + 5 = 25 cells: at 10 columns both ways put the cursor in column 5.
        {"both fit: the way that clears less",
         {20, {1, 5}, {1, 5}},
         10,
         {true, {20, 5}},
         Reflow::unknown,
         {1, 2},
         Reflow::unknown},
        {"both fit: the way already seen",
         {20, {1, 5}, {1, 5}},
         10,
         {true, {20, 5}},
         Reflow::rewraps,
         {2, 3},
         Reflow::rewraps},
        {"no answer, nothing known: the way that clears less",
         THREE_ROWS,
         50,
         {false, {}},
         Reflow::unknown,
         {0, 1},
         Reflow::unknown},
        {"no answer, the way already seen",
         THREE_ROWS,
         50,
         {false, {}},
         Reflow::keeps_rows,
         {2, 3},
         Reflow::keeps_rows},
        {"the first rows above the screen", THREE_ROWS, 10, {true, {1, 3}}, Reflow::rewraps, {1, 2}, Reflow::rewraps},
        {"ended at the margin: a row of its own that no rewrap joins",
         {10, {1, 0}, {1, 0}},
         20,
         {true, {5, 0}},
         Reflow::rewraps,
         {1, 2},
         Reflow::rewraps},
        {"one row, nothing to learn",
         {80, {0, 5}, {0, 9}},
         40,
         {true, {3, 5}},
         Reflow::unknown,
         {0, 1},
         Reflow::unknown},
    };
    for (const auto& c : cases) {
        // A copy, since the call writes what it learned through the pointer.
        Reflow reflow = c.known;
        const Standing standing = standing_after_resize(c.drawn, c.columns, c.reported, &reflow);
        EXPECT_EQ(standing.cursor_row, c.standing.cursor_row) << c.what;
        EXPECT_EQ(standing.rows, c.standing.rows) << c.what;
        EXPECT_EQ(reflow, c.learned) << c.what;
    }
}

}  // namespace
