// The line being typed at a terminal, edited by the client itself, as a
// value: fed the bytes the terminal sends, it says what happened, and it
// draws into a frame that the caller writes. Around a line that arrives
// meanwhile, hide clears the typed line and show draws it again below.
#pragma once

#include "client/frame.hpp"
#include "client/keys.hpp"
#include "client/names_seen.hpp"
#include "client/resize.hpp"

#include <cstddef>
#include <string>
#include <string_view>

// Lines sent in this run that Up and Down recall, in memory only.
inline constexpr std::size_t HISTORY_LINES = 500;

struct Line {
    char text[EDIT_CAPACITY];
    std::size_t length;
    std::size_t cursor;  // a byte offset, always at a character boundary
};

// Lines sent, oldest first, in a ring. An edit to a recalled line is kept
// beside it while the history is walked, until a line is sent.
struct History {
    std::string lines[HISTORY_LINES];
    std::string edits[HISTORY_LINES];
    bool edited[HISTORY_LINES];
    std::size_t count;
    std::size_t first;
    std::size_t back;  // how far back Up has gone: 0 at the line being edited
    Line draft;        // the line being edited, kept while walking the history
};

// What the erasing keys took, newest at `newest`: Ctrl-Y puts back the
// newest, Alt-Y right after it an older one instead. Sixteen: more than one
// line's editing takes back with Alt-Y, and a bound on the copies kept.
inline constexpr std::size_t KILLS = 16;

struct KillRing {
    std::string kills[KILLS];
    std::size_t count;
    std::size_t newest;
    std::size_t yanked;      // which one the last Ctrl-Y or Alt-Y put back
    std::size_t yank_start;  // where it stands in the line
    std::size_t yank_length;
};

// The line before each edit, for Ctrl-_ to go back to, step by step: 512
// steps go back over some 10,000 characters typed (a step holds up to 20 in
// a row) or 512 other edits, more than a chat line takes to write; each step
// is a copy of the line, so that the ring bounds what the undo keeps.
inline constexpr std::size_t UNDO_STEPS = 512;

struct Snapshot {
    std::string text;
    std::size_t cursor;
};

struct Undo {
    Snapshot steps[UNDO_STEPS];  // a ring, the newest at next - 1
    std::size_t next;
    std::size_t count;
    std::size_t grouped;  // characters typed into the newest step
};

// Ctrl-R and Ctrl-S: the history searched as the query is typed.
struct Search {
    bool active;
    bool forward;  // Ctrl-S: toward newer lines
    bool failed;   // nothing holds the query
    std::string query;
    std::size_t back;  // the history line found, as History::back counts; 0 for none yet
    Line original;     // the line as it was, for Escape or Ctrl-G
    std::size_t original_back;
};

// Tab completing a name: the word typed, and where its completion stands,
// so that Tab again puts the next name in its place.
struct Completion {
    char prefix[USERNAME_SIZE];
    std::size_t prefix_length;
    std::size_t start;   // where the word starts in the line
    std::size_t length;  // of the name put there
    std::size_t next;    // the next name to put, among those the prefix starts
};

// The kind of the last key, which the next one may build on.
enum class LastKey { other, insert, kill_forward, kill_backward, yank, control_x, complete };

struct LineEditor {
    Line line;
    char prompt[64];  // what stands before the text on its first row
    std::size_t prompt_length;
    char style[16];  // the text's style, written before it
    std::size_t style_length;
    int columns;      // of the terminal
    int screen_rows;  // of the terminal; 0 when not known
    Layout drawn;     // the line as last drawn
    Reflow reflow;    // how this terminal resizes, once seen
    KillRing kills;
    Undo undo;
    Search search;
    LastKey last;
    const NameBook* names;  // what Tab completes to; none when null
    Completion completion;
    bool bell;
    bool clear_screen;  // Ctrl-L: the next refresh clears the screen first
    History history;
    KeyDecoder keys;
    Key report;  // the last cursor position report
};

enum class EditorEvent {
    editing,    // the line may have changed: refresh draws it
    line,       // Enter: editor_line holds the line, and editor_finish_line ends it
    ended,      // the end-of-file key on an empty line
    interrupt,  // Ctrl-C
    quit,       // Ctrl-backslash
    suspend,    // Ctrl-Z
    position,   // the terminal reported where the cursor is: editor_reported
    paste_started,
    paste_ended,
};

// Starts editing on a fresh row at a terminal of `columns` columns: nothing is
// drawn yet. The prompt may hold no line end.
void editor_start(LineEditor* editor, int columns);

// The names Tab completes a word to: after a partial word at the cursor (at
// the line's end or before a blank), Tab puts the first name it starts, and
// Tab again the next, cycling; elsewhere, or with no name to put, it inserts
// a tab.
void editor_set_names(LineEditor* editor, const NameBook* names);

// The prompt and the text's style for the lines from now on.
void editor_set_prompt(LineEditor* editor, std::string_view prompt, std::string_view style);

// Takes one byte the terminal sent. Keys inside a pasted block are text: its
// line ends end lines and every other control, Ctrl-C and Ctrl-Z among them,
// is dropped.
EditorEvent editor_feed(LineEditor* editor, unsigned char byte);

// Nothing more came soon after an Escape: it was a key of its own.
void editor_timed_out(LineEditor* editor);
bool editor_inside_sequence(const LineEditor& editor);

// The line that Enter finished.
std::string_view editor_line(const LineEditor& editor);

// Where the terminal last reported its cursor, counted from 0.
Position editor_reported(const LineEditor& editor);

// Where the line was last drawn: its cursor and its last row.
Layout editor_drawn(const LineEditor& editor);

// The terminal's columns as the line was last drawn at them, and whether
// the line is drawn in a style of its own.
int editor_columns(const LineEditor& editor);
bool editor_styled(const LineEditor& editor);

// Puts the finished line into the history that Up and Down walk.
void editor_remember_line(LineEditor* editor);

// Draws the line whole, then takes the cursor to a fresh row below it, and
// starts a new, empty line there.
void editor_finish_line(LineEditor* editor, Frame* out);

// Ctrl-C on a line with text: the whole line is killed, kept for Ctrl-Y, and
// nothing is sent. Returns false, changing nothing, when the line is empty.
bool editor_clear_line(LineEditor* editor);

// Puts line in place of the line being edited, and draws it.
void editor_restore_line(LineEditor* editor, const Line& line, Frame* out);

// Clears the finished line's rows and starts a new, empty line, drawn
// nowhere yet: what the line became is shown in its place, and editor_show
// then draws the new one below.
void editor_take_line(LineEditor* editor, Frame* out);

// Draws the line as it stands: its rows as last drawn are cleared, each on
// its own (clearing the screen below would put copies of it into some
// terminals' scrollback), and it is drawn again in one piece.
void editor_refresh(LineEditor* editor, Frame* out);

// Clears the line's rows and leaves the cursor at the start of its first row,
// where a line that arrived can be shown; editor_show then draws it below.
void editor_hide(LineEditor* editor, Frame* out);
void editor_show(LineEditor* editor, Frame* out);

// The terminal is `columns` wide now; where the cursor stands, when it
// answered, tells where the line's rows went. Draws the line at the new width.
void editor_resized(LineEditor* editor, int columns, Reported reported, Frame* out);

// The terminal's rows, for a line taller than the terminal.
void editor_set_screen_rows(LineEditor* editor, int rows);

// The process continues after a stop, with the cursor on a fresh row.
void editor_resumed(LineEditor* editor, Frame* out);

// What takes the cursor from where it stands to a fresh row below the line,
// in the default style; at most LEAVING_SIZE bytes.
inline constexpr std::size_t LEAVING_SIZE = 32;
std::size_t editor_leaving(const LineEditor& editor, char* out);
