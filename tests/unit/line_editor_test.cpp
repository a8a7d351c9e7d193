// The line editor as a value: keys in, the line, the cursor and the lines
// finished out, and what it draws read through a real terminal model.
#include "client/line_editor.hpp"
#include "tests/harness/keys.hpp"
#include "tests/harness/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a single call of type() brought about; lines and events from earlier calls are not in it.
struct Fed {
    std::vector<std::string> lines;   // finished by Enter
    std::vector<EditorEvent> events;  // other than editing and line
};

// An editor fed keys; what it draws goes to a terminal model of its own.
struct EditorAtTerminal {
    std::unique_ptr<LineEditor> editor = std::make_unique<LineEditor>();
    std::unique_ptr<Frame> frame = std::make_unique<Frame>();
    TerminalScreen screen;
    // The model shows where the drawing ended up; this keeps how it got there, so that a test can
    // look for a sequence that must not be sent.
    std::string written;  // every byte drawn

    // Columns come first here, while TerminalScreen takes rows first. The editor is told the width
    // alone; a test in which the height matters calls editor_set_screen_rows itself.
    explicit EditorAtTerminal(int columns = 80, int rows = 24) : screen(rows, columns)
    {
        editor_start(editor.get(), columns);
    }

    // Hands the drawn bytes to the model and to written, then empties the frame. Without the reset
    // the next flush would feed the same bytes again, and the model would show them twice.
    void flush()
    {
        screen.feed(frame_text(*frame));
        written.append(frame_text(*frame));
        frame->length = 0;
    }

    // Feeds the keys byte by byte and draws once at the end, like keys that come in one read. The
    // editor keeps its state between calls, so a test can type half a line, look at it and go on;
    // an Escape that ends the string is still pending when this returns.
    Fed type(std::string_view keys)
    {
        Fed fed;
        for (const char byte : keys) {
            // Where char is signed, a byte of a UTF-8 character is negative; the cast keeps it in
            // 128 to 255.
            const EditorEvent event = editor_feed(editor.get(), static_cast<unsigned char>(byte));
            if (event == EditorEvent::line) {
                // The order matters: the line is copied and put into the history while the editor
                // still holds it, and then finished, which makes room for the next one in the same
                // string of keys.
                fed.lines.emplace_back(editor_line(*editor));
                editor_remember_line(editor.get());
                editor_finish_line(editor.get(), frame.get());
            } else if (event != EditorEvent::editing) {
                fed.events.push_back(event);
            }
        }
        editor_refresh(editor.get(), frame.get());
        flush();
        return fed;
    }

    // Shows a line from elsewhere the way a client would: the typed line is taken off the screen,
    // the arrival written in its place, and the typed line drawn again below. CR goes with LF
    // because LF alone moves the cursor down without taking it to the first column.
    void arrive(std::string_view line)
    {
        editor_hide(editor.get(), frame.get());
        frame_put(frame.get(), line);
        frame_put(frame.get(), "\r\n");
        editor_show(editor.get(), frame.get());
        flush();
    }

    // The text to the left of the cursor; the cursor is a count of bytes into the line.
    std::string cursor_line() const { return std::string(editor->line.text, editor->line.cursor); }

    // The last n lines of the model, or as many as there are: without the min, a short screen
    // would put the first iterator before the beginning.
    std::vector<std::string> last_lines(std::size_t n) const
    {
        const std::vector<std::string> lines = screen.lines();
        return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
    }
};

// Each row's keys are typed into a new editor and followed by Enter, and the line sent is
// compared. This shows the cursor's place too, since a character typed after a movement lands
// where the cursor was: "held", Left twice, X, Right, Y gives heXlYd.
TEST(LineEditor, KeysEditTheLineWhereverTheCursorIs)
{
    const struct {
        // Some literals are split, as "a\xC3\xA9" and "b\x14", because a hex escape takes in as
        // many hex digits as follow it: \xA9b would be one escape. Keep the split wherever the
        // next character is 0 to 9 or a to f.
        std::string keys;
        // For the joined kills: five Ctrl-F stop after "words", Ctrl-K takes " to move", and
        // Ctrl-U then takes "words". Text killed backwards goes in front of what was killed
        // before, so each Ctrl-Y puts back "words to move".
        std::string sent;
    } cases[] = {
        {"abc\x7F\x7F", "a"},
        {"h\xE2\x82\xAC\x7F", "h"},
        {"caf\xC3\xA9\b\b", "ca"},
        {"cafe\xCC\x81!" + LEFT + "\x7F", "caf!"},  // a letter with its combining accent erases as one
        {"\xE6\xBC\xA2\xE5\xAD\x97\x7F", "\xE6\xBC\xA2"},
        {"one two\x17", "one "},
        {"one two  \x17", "one "},
        {"junk\x15kept", "kept"},
        {"held" + LEFT + LEFT + "X" + RIGHT + "Y", "heXlYd"},
        {"world" + HOME + "hello " + END + "!", "hello world!"},
        {"world\x01hello \x05!", "hello world!"},
        {"abcd\x02\x02\x06" + DELETE, "abc"},
        {"abcd" + HOME + "\x04", "bcd"},
        {"one two three" + CTRL_LEFT + CTRL_LEFT + "\x0B", "one "},
        {"one two three" + HOME + CTRL_RIGHT + " and", "one and two three"},
        {"one two three\033b\033b\033f!", "one two! three"},
        {"cut the end" + LEFT + LEFT + LEFT + "\x0B" + HOME + "\x19", "endcut the "},
        {"words to move" + HOME + "\x06\x06\x06\x06\x06\x0B\x15\x19\x19",
         "words to movewords to move"},  // the kills join
        {"x\x01\x02\x0Ey", "yx"},
        {"tab\there", "tab\there"},
        {"\x7F\x15\x17z", "z"},
        {"not the end\x04", "not the end"},  // Ctrl-D at the end of a line that is not empty does nothing
        {"control\x07\x0F\x1E\xC2\x85 free", "control free"},
        {"over\xC0\xAFlong \xED\xA0\x80surrogate \xF4\x90\x80\x80 beyond", "overlong surrogate  beyond"},
        {"ab\033\033[Dc", "acb"},  // Escape, then Left at once: the Escape is a key of its own
        // The keys of the shell's line editor beyond the first table.
        {"one two three" + HOME + "\033d", " two three"},                // Alt-D
        {"one two three" + HOME + CTRL_DELETE + CTRL_DELETE, " three"},  // Ctrl-Delete, twice
        {"one two three" + ALT_BACKSPACE, "one two "},                   // Alt-Backspace
        {"one two-three" + ALT_BACKSPACE, "one two-"},                   // by word characters
        {"abc\x14", "acb"},                                              // Ctrl-T at the end
        {"abc" + LEFT + "\x14", "acb"},                                  // Ctrl-T inside
        {"abc" + HOME + "\x14z", "zabc"},                                // Ctrl-T at the start: nothing
        {"a\xC3\xA9"
         "b\x14",
         "ab\xC3\xA9"},                                               // by characters
        {"a b c\x17\x17\x19", "a b c"},                               // two kills, one Ctrl-Y
        {"one two\x0B\x01\x0B\x19", "one two"},                       // Ctrl-K twice joins too
        {"one two three" + HOME + "\033d\x0B\x19", "one two three"},  // forward kills join in order
        {"first\x15second\x15\x19\033y", "first"},                    // Alt-Y: the kill before
        {"one\x15two\x15three\x15\x19\033y\033y", "one"},             // and the one before that
        {"abc def\x1F", ""},                                          // Ctrl-_ undoes the typing
        {"abcdefghijklmnopqrstuvwxyz\x1F", "abcdefghijklmnopqrst"},   // twenty characters a step
        {"abc def\x17\x1F", "abc def"},                               // and a kill
        {"abc\x7F\x7F\x1F\x1F", "abc"},                               // step by step
        {"abc\x1F\x1F\x1Fz", "z"},                                    // back to the empty line
        {"abc\x7F\x18\x15", "abc"},                                   // Ctrl-X Ctrl-U undoes too
        {"one two three" + CTRL_SHIFT_LEFT + CTRL_SHIFT_LEFT + "X", "one Xtwo three"},
        {"one two three" + HOME + ALT_RIGHT + "X", "oneX two three"},
    };
    for (const auto& c : cases) {
        // A new editor for each row, so that no kill, undo step or history line from one row can
        // reach the next.
        EditorAtTerminal at;
        const Fed fed = at.type(c.keys + "\r");
        ASSERT_EQ(fed.lines.size(), 1u) << c.keys;
        EXPECT_EQ(fed.lines[0], c.sent) << "keys: " << c.keys;
        EXPECT_TRUE(fed.events.empty()) << c.keys;
        EXPECT_EQ(at.screen.unknown, "") << c.keys;
    }
}

TEST(LineEditor, TabCompletesAWordToANameSeenAndCyclesElseInsertsATab)
{
    // Gives that many Left keys. In "hi c there" six of them leave the cursor after the c, before
    // a blank; in "hi bo there" seven leave it between b and o, inside a word.
    const auto back = [](int characters) {
        std::string keys;
        for (int i = 0; i < characters; ++i) keys += LEFT;
        return keys;
    };
    auto names = std::make_unique<NameBook>();
    // The order of these texts decides the results, since names are offered in the order they were
    // seen: for b that is bob, bea, bobby, and then bob again. The second text gives Carol, the
    // last one eve without the star.
    for (const char* text : {"bob [12:00:00] : hi", "[+] Carol is here", "[-] bea has left (its port is closed)",
                             "[+] here: alice, bobby, dave (4)", "[+] 3 more are here", "[-] someone at x tried",
                             "* eve [12:00:01] : waves"}) {
        names_in_text(names.get(), text);
    }
    const struct {
        // In the row with x between two tabs, the first Tab makes "dave" of "da". The x makes it
        // "davex", which starts no name, so the second Tab is put in as a character.
        std::string keys;
        std::string sent;
    } cases[] = {
        {"b\t", "bob"},          // the first seen that the word starts
        {"e\t", "eve"},          // an action's sender, without its mark
        {"b\t\t", "bea"},        // Tab again: the next seen
        {"b\t\t\t\t", "bob"},    // cycling: bob, bea, bobby, bob
        {"hi c\t", "hi Carol"},  // in either case
        {"hi c\t: there", "hi Carol: there"},
        {"hi c there" + back(6) + "\t", "hi Carol there"},  // before a blank
        {"hi bo there" + back(7) + "\t", "hi b\to there"},  // inside a word: a tab
        {"x\t", "x\t"},                                     // no name to put: a tab
        {"\t", "\t"},                                       // no word: a tab
        {"bo" + HOME + "\t", "\tbo"},                       // not after a word: a tab
        {"bob\t", "bobby"},                                 // a whole name goes on to a longer one
        {"b\t\x1F", "b"},                                   // Ctrl-_ takes the completion back
        {"da\tx\t", "davex\t"},                             // a key between ends the cycle
        {PASTE_START + "b\t" + PASTE_END, "b\t"},           // a pasted tab is text
        {"3\t", "3\t"},                                     // a summary names nobody
    };
    for (const auto& c : cases) {
        EditorAtTerminal at;
        // One book, filled once, serves the new editor of each row.
        editor_set_names(at.editor.get(), names.get());
        const Fed fed = at.type(c.keys + "\r");
        ASSERT_EQ(fed.lines.size(), 1u) << c.keys;
        EXPECT_EQ(fed.lines[0], c.sent) << "keys: " << c.keys;
    }
}

// Outside a paste each of these keys gives an event of its own. Inside one they give none and are
// left out of the text, so that pasted text can't interrupt, suspend or end the program.
TEST(LineEditor, TheSignalKeysAreKeysButInsideAPasteTheyAreDropped)
{
    EditorAtTerminal at;
    Fed fed = at.type("half\x03");
    EXPECT_EQ(fed.events, std::vector<EditorEvent>{EditorEvent::interrupt});
    EXPECT_EQ(at.type("\x1A").events, std::vector<EditorEvent>{EditorEvent::suspend});
    EXPECT_EQ(at.type("\x1C").events, std::vector<EditorEvent>{EditorEvent::quit});
    // Ctrl-U comes first because "half" is still on the line, and Ctrl-D means the end only on an
    // empty line.
    EXPECT_EQ(at.type("\x15\x04").events, std::vector<EditorEvent>{EditorEvent::ended});
    // The second line shows three dropped keys at once: "intr", Ctrl-Z, "-", Ctrl-\, "b", Ctrl-D,
    // "next" leaves "intr-bnext".
    fed = at.type(PASTE_START + "before\x03" + "after\r\nintr\x1A-\x1C" + "b\x04next\r\n" + PASTE_END);
    EXPECT_EQ(fed.events, (std::vector<EditorEvent>{EditorEvent::paste_started, EditorEvent::paste_ended}))
        << "nothing inside a paste is a signal key; where it starts and ends is told";
    EXPECT_EQ(fed.lines, (std::vector<std::string>{"beforeafter", "intr-bnext"}));
}

TEST(LineEditor, ALoneEscapeSwallowsNothing)
{
    EditorAtTerminal at;
    // An Escape may be a key or the start of a longer sequence, so the editor has to wait for more
    // before it can tell.
    at.type("a\033");
    EXPECT_TRUE(editor_inside_sequence(*at.editor));
    // Stands in for the time running out. Without it the b would complete Alt-B, which goes back a
    // word and types nothing, and the line sent would be "a".
    editor_timed_out(at.editor.get());  // nothing more came soon
    EXPECT_EQ(at.type("b\r").lines, std::vector<std::string>{"ab"});
}

TEST(LineEditor, APastedBlockIsTextAndEachLineEndEndsALine)
{
    EditorAtTerminal at;
    // The tab stays, because it is text; Ctrl-A and the Up sequence go. "four" is typed after the
    // paste and also ends in CR LF: the LF must not send an empty fifth line.
    const Fed fed = at.type(PASTE_START + "one\r\ntwo\r\n\tthree\x01\033[A\r\n" + PASTE_END + "four\r\n");
    EXPECT_EQ(fed.lines, (std::vector<std::string>{"one", "two", "\tthree", "four"}))
        << "controls and keys inside a paste are dropped; CR LF is one line end";
}

// A terminal string, such as one that sets a title, is dropped with its contents, while an Escape
// before a plain letter is dropped alone and the letter kept. A line end closes an open string and
// still ends its line, so "a" and "b" come out as two lines.
TEST(LineEditor, StringsAndEscapesInAPasteLeaveOnlyItsText)
{
    const struct {
        const char* what;
        std::string pasted;
        std::string line;
    } cases[] = {
        {"a title set by BEL", "a\033]0;title\007b", "ab"},
        {"a title set by ESC backslash", "a\033]2;t\033\\b", "ab"},
        {"a device control string", "a\033Pq#0\033\\b", "ab"},
        {"an Escape before a letter", "a\033xb", "axb"},
        {"a string cut short by a line end", "a\033]0;ti\rb", "a|b"},
    };
    for (const auto& c : cases) {
        EditorAtTerminal at;
        const Fed fed = at.type(PASTE_START + c.pasted + "\r" + PASTE_END);
        std::string lines;
        // The lines are joined with a bar so that one string per row states both their text and
        // their number.
        for (const std::string& line : fed.lines) lines += (lines.empty() ? "" : "|") + line;
        EXPECT_EQ(lines, c.line) << c.what;
        EXPECT_EQ(fed.events, (std::vector<EditorEvent>{EditorEvent::paste_started, EditorEvent::paste_ended}))
            << c.what << ": the paste ends where it ends";
    }
    EditorAtTerminal at;
    // The mark that ends the paste starts with an Escape itself. An open string must not swallow
    // it, or the editor would stay in the paste and the b typed afterwards would be lost.
    const Fed fed = at.type(PASTE_START + "a\033]0;never ended" + PASTE_END + "b\r");
    EXPECT_EQ(fed.lines, std::vector<std::string>{"ab"}) << "a string the paste does not end, its end does";
}

TEST(LineEditor, UpAndDownWalkTheLinesFinishedKeepingTheHalfLine)
{
    EditorAtTerminal at;
    // Two equal lines in a row leave one entry, so the history is first, second, third.
    for (const char* line : {"first", "second", "second", "third"}) at.type(std::string(line) + "\r");
    // The half line is not in the history, yet Down has to lead back to it: it stands below the
    // newest entry for as long as the walk lasts.
    at.type("half" + UP);
    EXPECT_EQ(editor_line(*at.editor), "third");
    at.type(UP + "\x10");  // Up, then Ctrl-P: "second" is kept once
    EXPECT_EQ(editor_line(*at.editor), "first");
    at.type(UP);  // nothing older
    EXPECT_EQ(editor_line(*at.editor), "first");
    at.type(DOWN);
    EXPECT_EQ(editor_line(*at.editor), "second");
    at.type("\x0E" + DOWN);  // Ctrl-N, then Down: back to the half line
    EXPECT_EQ(editor_line(*at.editor), "half");
    EXPECT_EQ(at.cursor_line(), "half");
    // From the half line, Up twice passes "third" and reaches "second". Enter sends the changed
    // text, and that becomes the newest entry.
    EXPECT_EQ(at.type(UP + UP + " again\r").lines, std::vector<std::string>{"second again"});
    EXPECT_EQ(at.type(UP + "\r").lines, std::vector<std::string>{"second again"}) << "the line sent last comes first";
}

TEST(LineEditor, TheHistoryKeepsTheNewestLinesOnceItIsFull)
{
    EditorAtTerminal at;
    const std::size_t sent = HISTORY_LINES + 1;
    for (std::size_t i = 1; i <= sent; ++i) at.type("line " + std::to_string(i) + "\r");
    at.type(UP);
    EXPECT_EQ(editor_line(*at.editor), "line " + std::to_string(sent)) << "the newest first";
    std::string ups;
    for (std::size_t i = 1; i < HISTORY_LINES; ++i) ups += UP;
    at.type(ups);
    EXPECT_EQ(editor_line(*at.editor), "line 2") << "the oldest kept";
    at.type(UP);
    EXPECT_EQ(editor_line(*at.editor), "line 2") << "the first line sent is gone";
}

TEST(LineEditor, AnEditToARecalledLineIsKeptUntilALineIsSent)
{
    EditorAtTerminal at;
    for (const char* line : {"first", "second"}) at.type(std::string(line) + "\r");
    // Three texts are in play now: the draft, "second" with its edit, and "first". Walking must
    // not lose the first two.
    at.type("draft" + UP + " edited" + UP);
    EXPECT_EQ(editor_line(*at.editor), "first");
    at.type(DOWN);
    EXPECT_EQ(editor_line(*at.editor), "second edited") << "kept while walking";
    at.type(DOWN);
    EXPECT_EQ(editor_line(*at.editor), "draft");
    EXPECT_EQ(at.type("\r").lines, std::vector<std::string>{"draft"});
    // The first Up shows "draft", which has just been sent, and the next one "second". The edit to
    // it was never sent, so the entry is back as it was.
    at.type(UP + UP);
    EXPECT_EQ(editor_line(*at.editor), "second") << "sending a line ends the edits";
}

TEST(LineEditor, CtrlRSearchesTheHistoryAsTheQueryIsTyped)
{
    EditorAtTerminal at;
    for (const char* line : {"hello world", "goodbye", "hello again", "other"}) at.type(std::string(line) + "\r");
    at.type("half");
    // The search starts at the newest line and goes on with each letter. "other" and "goodbye"
    // don't hold the query and are passed over, so "hello again" is found.
    at.type("\x12hel");
    EXPECT_EQ(editor_line(*at.editor), "hello again");
    // The query stands at the very start of the line found, so nothing is left of the cursor.
    EXPECT_EQ(at.cursor_line(), "") << "the cursor where the query starts";
    EXPECT_EQ(at.last_lines(1), std::vector<std::string>{"(reverse-i-search)`hel': hello again"});
    at.type("\x12");
    EXPECT_EQ(editor_line(*at.editor), "hello world") << "Ctrl-R again: the next older";
    at.type("\x13");
    EXPECT_EQ(editor_line(*at.editor), "hello again") << "Ctrl-S: the next newer";
    at.type("\x07");
    EXPECT_EQ(editor_line(*at.editor), "half") << "Ctrl-G: the line as it was";
    // The literal is split because \x12b would be read as a single hex escape.
    at.type(
        "\x12"
        "bye");
    EXPECT_EQ(at.type("\r").lines, std::vector<std::string>{"goodbye"}) << "Enter sends the line found";
    // A query that matches nothing leaves the line shown as it was and says so in the prompt.
    at.type("kept\x12zzz");
    EXPECT_EQ(at.last_lines(1), std::vector<std::string>{"(failed reverse-i-search)`zzz': kept"});
    at.type("\033");
    editor_timed_out(at.editor.get());  // a lone Escape
    EXPECT_EQ(editor_line(*at.editor), "kept");
    // Left keeps the line found and is then carried out as a key. The cursor is at the start
    // already and can't move further, so the X goes in front.
    at.type("\x12other" + LEFT);
    EXPECT_EQ(editor_line(*at.editor), "other") << "another key ends the search and is taken";
    EXPECT_EQ(at.type("X\r").lines, std::vector<std::string>{"Xother"});
    at.type("shown\x12hello");
    EXPECT_EQ(at.type("\033\r").lines, std::vector<std::string>{"shown"})
        << "Escape and Enter at once: the line as it was, which the Escape shows, is sent";
}

TEST(LineEditor, CtrlRAgainSkipsALineTheSameAsTheOneFound)
{
    EditorAtTerminal at;
    // The two equal lines have another between them, so both are in the history, unlike equal
    // lines in a row. Ctrl-R has to compare texts to pass the older one: a second "hello two"
    // would look as if the key had done nothing.
    for (const char* line : {"hello one", "hello two", "x", "hello two", "y"}) at.type(std::string(line) + "\r");
    at.type("\x12hello");
    EXPECT_EQ(editor_line(*at.editor), "hello two");
    at.type("\x12");
    EXPECT_EQ(editor_line(*at.editor), "hello one") << "the older hello two is passed over";
    at.type("\x13");
    EXPECT_EQ(editor_line(*at.editor), "hello two") << "and forward too, once";
}

TEST(LineEditor, ThePromptIsMeasuredAndTheTextDrawnAfterIt)
{
    EditorAtTerminal at(20);
    // A tab is one byte but fills the columns up to the next stop, here 8, and the colour sequence
    // fills none. The width of the prompt therefore can't be its length in bytes.
    editor_set_prompt(at.editor.get(), "\t", "\033[0;32m");
    at.type("bob");
    EXPECT_EQ(at.last_lines(1), std::vector<std::string>{"        bob"});
    // 8 columns of prompt and 3 letters put the cursor in column 11.
    EXPECT_EQ(at.screen.cursor_column(), 11);
    // Of the 20 columns 12 are left for text: "bob" and nine digits fill them. The last digit goes
    // to the next row, which starts without an indent.
    at.type("0123456789");  // past the margin
    EXPECT_EQ(at.last_lines(2), (std::vector<std::string>{"        bob012345678", "9"}));
    EXPECT_EQ(at.screen.cursor_column(), 1);
}

TEST(LineEditor, ClearingTheLineNeverClearsTheScreenBelowIt)
{
    // Some terminals keep what a clear of the screen from its top-left corner
    // erases: the line's own rows are cleared, one by one.
    EditorAtTerminal at(10);
    // The line grows to 14 characters and so to two rows of ten, loses one, is cleared by Ctrl-U
    // and starts again short. Each step leaves rows that the next drawing has to clear.
    for (const std::string keys : {"a", "bcdefghijklmn", "\x7F", "\x15", "xyz"}) at.type(keys);
    at.arrive("arrival");
    EXPECT_EQ(at.written.find("\033[J"), std::string::npos) << "and no clear to the screen's end";
    EXPECT_EQ(at.last_lines(2), (std::vector<std::string>{"arrival", "xyz"}));
}

TEST(LineEditor, CtrlLClearsTheScreenAndDrawsTheLineAtItsTop)
{
    EditorAtTerminal at(20);
    at.type("half");
    // The arrivals give the screen something to clear besides the typed line.
    for (const char* arrival : {"one", "two"}) at.arrive(arrival);
    at.type("\x0C");
    // The arrivals are gone from the model, and the one line left is the typed one, drawn from the
    // top-left corner with the cursor after its four letters.
    EXPECT_EQ(at.screen.lines(), std::vector<std::string>{"half"});
    EXPECT_EQ(at.screen.cursor_row(), 0);
    EXPECT_EQ(at.screen.cursor_column(), 4);
    EXPECT_EQ(editor_line(*at.editor), "half") << "the line is kept";
}

TEST(LineEditor, ArrivalsStandAboveAWrappedLineAndLeaveNoStaleRow)
{
    EditorAtTerminal at(10);
    const std::string rocket = "\xF0\x9F\x9A\x80";
    // The rocket is two columns wide. Nine digits leave one column free in a row of ten, so it
    // goes whole to the next row and the first row ends a column short. Counting it as one column
    // would put the cursor and the rows to clear in the wrong place.
    at.type("123456789" + rocket + "ab");
    for (const char* arrival : {"first", "second"}) {
        at.arrive(arrival);
        EXPECT_EQ(at.last_lines(3), (std::vector<std::string>{arrival, "123456789", rocket + "ab"}));
    }
    const std::vector<std::string> lines = at.screen.lines();
    // The line is drawn anew for each arrival, so a row that wasn't cleared would be found here
    // twice. The first arrival must not be wiped by the second either.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "123456789"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "first"), 1);
}

TEST(LineEditor, ALineTallerThanTheTerminalShowsTheRowsAroundTheCursorAndTheArrivals)
{
    constexpr int ROWS = 10;  // seven for the line, three for the arrivals
    EditorAtTerminal at(20, ROWS);
    // The height has to be given, since the constructor passes on the width alone. With it the
    // editor can limit what it draws to a part of the line.
    editor_set_screen_rows(at.editor.get(), ROWS);
    std::string typed;
    for (int i = 0; i < 290; ++i) typed += static_cast<char>('a' + i % 26);  // fifteen rows
    at.type(typed);
    // Tells a row of the typed line from another. The smallest length is 10 because the last row
    // has 10 characters (290 = 14 * 20 + 10); without a limit an empty row would count too, since
    // an empty string is found in any text.
    const auto typed_row = [&](const std::string& row) {
        return row.size() >= 10 && typed.find(row) != std::string::npos;
    };
    for (int i = 0; i < 12; ++i) {
        at.arrive("arrival " + std::to_string(i));
        // Eight rows from the bottom: the arrival and the seven rows of the line under it.
        const std::vector<std::string> below = at.last_lines(8);
        EXPECT_EQ(below[0], "arrival " + std::to_string(i)) << "the arrival shows above the line";
        for (std::size_t r = 1; r < below.size(); ++r) EXPECT_TRUE(typed_row(below[r])) << below[r];
    }
    // What leaves the top of the screen can't be cleared any more. The line's rows therefore have
    // to be cleared before an arrival makes the screen scroll, or copies of them would pile up in
    // the scrollback.
    for (const std::string& row : at.screen.scrolled) {
        EXPECT_FALSE(typed_row(row)) << "no copy of the typed line in the scrollback: " << row;
    }
    const std::vector<std::string> shown = at.screen.lines();
    // Just three rows of the screen are left to the arrivals, yet each of the twelve must be found
    // once: neither overwritten by the line nor drawn again.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "arrival " + std::to_string(i)), 1) << "arrival " << i;
    }
    EXPECT_EQ(at.last_lines(1)[0], typed.substr(280)) << "the rows around the cursor, at the end";
    EXPECT_EQ(at.screen.cursor_column(), 10);
    // The cursor jumps to the first of the fifteen rows, so the part shown has to move with it and
    // begin there.
    at.type(HOME);
    EXPECT_EQ(at.last_lines(7)[0], typed.substr(0, 20)) << "and at the start";
    EXPECT_EQ(at.screen.cursor_column(), 0);
}

// Where the terminal model has its cursor, as it would report it.
Reported reported_by(const TerminalScreen& screen) { return {true, {screen.cursor_row(), screen.cursor_column()}}; }

TEST(LineEditor, AResizeRedrawsTheLineWholeAndKeepsEveryArrival)
{
    // The terminal model keeps its rows as drawn when its width changes.
    EditorAtTerminal at(20);
    // 43 characters: two full rows of 20 and a row of 3. After Left the cursor stands before the
    // last one, at 42.
    const std::string typed = "0123456789abcdefghij0123456789ABCDEFGHIJxyz";
    at.type(typed + LEFT);
    at.arrive("arrival one");
    EXPECT_EQ(at.last_lines(4),
              (std::vector<std::string>{"arrival one", "0123456789abcdefghij", "0123456789ABCDEFGHIJ", "xyz"}));
    for (const int columns : {50, 15, 33, 20}) {
        // The model is resized before the editor is told, so the cursor reported is the one after
        // the change, which shows where the rows really are.
        at.screen.resize(24, columns);
        editor_resized(at.editor.get(), columns, reported_by(at.screen), at.frame.get());
        at.flush();
        at.arrive("after " + std::to_string(columns));
        std::string joined;
        const std::vector<std::string> lines = at.screen.lines();
        const auto after = std::find(lines.begin(), lines.end(), "after " + std::to_string(columns));
        ASSERT_NE(after, lines.end()) << columns;
        // Joining the rows below the arrival makes the check independent of where the line wraps,
        // and a stale row or a second copy would make the text longer.
        for (auto row = after + 1; row != lines.end(); ++row) joined += *row;
        EXPECT_EQ(joined, typed) << "the line drawn once, whole, below the arrival, at " << columns;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "arrival one"), lines.end()) << columns;
        // 42 modulo the width: column 42 at 50, 12 at 15, 9 at 33 and 2 at 20.
        EXPECT_EQ(at.screen.cursor_column(), (typed.size() - 1) % static_cast<std::size_t>(columns)) << columns;
    }
    // A terminal may wrap its rows anew when its width changes or leave them as they are. The
    // model leaves them, and the editor must have settled on that.
    EXPECT_EQ(at.editor->reflow, Reflow::keeps_rows);
}

}  // namespace
