#include "client/line_editor.hpp"

#include "protocol/protocol.hpp"
#include "protocol/text.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned char control(char key) { return static_cast<unsigned char>(key) & 0x1F; }

constexpr unsigned char DELETE = 0x7F;

std::string_view text_of(const Line& line) { return {line.text, line.length}; }

// ---- drawing -----------------------------------------------------------------

// A line not drawn yet, on a fresh row: its one row holds nothing.
Layout fresh_row(int columns) { return {columns, {0, 0}, {0, 0}}; }

// From the cursor, clears every row the line takes, last to first, and stands
// at the start of the first.
void put_clear(const Standing& standing, Frame* out)
{
    frame_move(out, standing.rows - 1 - standing.cursor_row, 'B');
    for (int row = standing.rows - 1; row > 0; --row) frame_put(out, "\r\033[K\033[A");
    frame_put(out, "\r\033[K");
}

Standing as_drawn(const Layout& layout) { return {layout.cursor.row, layout_rows(layout)}; }

// Rows kept above a typed line taller than the terminal, for the lines that
// arrive meanwhile.
constexpr int ARRIVAL_ROWS = 3;

// From the start of the first row: the prompt, then the text, then the
// cursor where the user's cursor is. A line taller than the terminal is drawn
// in part: the rows around the cursor, with room above them for arrivals.
void put_draw(LineEditor* e, Frame* out)
{
    // While searching, the prompt says what is searched for.
    std::string searching;
    if (e->search.active) {
        searching = std::string(e->search.failed ? "(failed " : "(") +
                    (e->search.forward ? "i-search)`" : "reverse-i-search)`") + e->search.query + "': ";
    }
    const std::string_view prompt_text =
        e->search.active ? std::string_view(searching) : std::string_view(e->prompt, e->prompt_length);
    const std::string_view text = text_of(e->line);
    const std::size_t cursor = e->line.cursor;
    const int room = e->screen_rows <= 0                 ? RowWindow{}.rows
                     : e->screen_rows > ARRIVAL_ROWS + 1 ? e->screen_rows - ARRIVAL_ROWS
                                                         : 1;
    const auto draw = [&](std::string_view part, std::size_t at, int start_column, RowWindow window) {
        const Drawn drawn = draw_line(part, at, start_column, e->columns, out->bytes + out->length,
                                      sizeof out->bytes - out->length, window);
        out->length += drawn.length;
        return drawn;
    };
    // Drawn whole from the first row, as almost every line fits: one walk of
    // the line for each key.
    const std::size_t start = out->length;
    const Drawn prompt = draw(prompt_text, prompt_text.size(), 0, {});
    frame_put(out, {e->style, e->style_length});
    Drawn drawn = draw(text, cursor, prompt.end.column, {0, room - prompt.end.row});
    int above = prompt.end.row;  // rows above the text's first drawn row
    if (drawn.cut || prompt.end.row + drawn.end.row + 1 > room) {
        // Taller than the room: when the cursor is below it, the rows that end
        // at the cursor's, without the prompt.
        const int cursor_row =
            prompt.end.row + draw_line(text, cursor, prompt.end.column, e->columns, nullptr, 0).cursor.row;
        if (cursor_row >= room) {
            out->length = start;
            frame_put(out, {e->style, e->style_length});
            drawn = draw(text, cursor, prompt.end.column, {cursor_row - room + 1 - prompt.end.row, room});
            above = 0;
        }
    }
    drawn.cursor.row += above;
    drawn.end.row += above;
    // At the end of the line the cursor stays where the text left it, which
    // a terminal that rewraps its rows keeps track of, even when its width
    // changes before it has read this.
    if (drawn.cursor.row != drawn.end.row || drawn.cursor.column != drawn.end.column) {
        frame_move(out, drawn.end.row - drawn.cursor.row, 'A');
        frame_put(out, "\r");
        frame_move(out, drawn.cursor.column, 'C');
    }
    if (e->bell) frame_put(out, "\a");
    e->bell = false;
    e->drawn = {e->columns, drawn.cursor, drawn.end};
}

// ---- editing -----------------------------------------------------------------

void set_line(Line* line, std::string_view text)
{
    line->length = text.copy(line->text, sizeof line->text);
    line->cursor = line->length;
}

// Keeps the line as it is for Ctrl-_; characters typed one after another are
// one step, up to a step of UNDO_GROUP of them, as in the shell.
constexpr std::size_t UNDO_GROUP = 20;

void remember_for_undo(LineEditor* e, LastKey key)
{
    Undo& u = e->undo;
    if (key == LastKey::insert && e->last == LastKey::insert && ++u.grouped < UNDO_GROUP) return;
    u.grouped = 0;
    u.steps[u.next] = {std::string(text_of(e->line)), e->line.cursor};
    u.next = (u.next + 1) % UNDO_STEPS;
    if (u.count < UNDO_STEPS) ++u.count;
}

void undo(LineEditor* e)
{
    Undo& u = e->undo;
    if (u.count == 0) {
        e->bell = true;
        return;
    }
    u.next = (u.next + UNDO_STEPS - 1) % UNDO_STEPS;
    --u.count;
    const Snapshot& step = u.steps[u.next];
    set_line(&e->line, step.text);
    e->line.cursor = step.cursor < e->line.length ? step.cursor : e->line.length;
}

void insert(LineEditor* e, std::string_view text)
{
    Line& line = e->line;
    if (line.length + text.size() > sizeof line.text) {
        e->bell = true;
        return;
    }
    std::memmove(line.text + line.cursor + text.size(), line.text + line.cursor, line.length - line.cursor);
    text.copy(line.text + line.cursor, text.size());
    line.length += text.size();
    line.cursor += text.size();
}

// Takes the bytes from..to out of the line.
void erase(LineEditor* e, std::size_t from, std::size_t to)
{
    Line& line = e->line;
    if (from >= to) return;
    remember_for_undo(e, LastKey::other);
    std::memmove(line.text + from, line.text + to, line.length - to);
    line.length -= to - from;
    line.cursor = from;
}

// Erases from..to, keeping what it took for Ctrl-Y; kills one after another
// join into one, as the shell's do.
void kill(LineEditor* e, std::size_t from, std::size_t to, LastKey direction)
{
    if (from >= to) return;
    KillRing& k = e->kills;
    const std::string_view taken = text_of(e->line).substr(from, to - from);
    const bool joins = k.count > 0 && (e->last == LastKey::kill_forward || e->last == LastKey::kill_backward);
    if (!joins) {
        k.newest = (k.newest + 1) % KILLS;
        k.kills[k.newest].clear();
        if (k.count < KILLS) ++k.count;
    }
    std::string& kill = k.kills[k.newest];
    kill.insert(direction == LastKey::kill_backward ? 0 : kill.size(), taken);
    erase(e, from, to);
}

void yank(LineEditor* e)
{
    KillRing& k = e->kills;
    if (k.count == 0) return;
    remember_for_undo(e, LastKey::other);
    k.yanked = k.newest;
    k.yank_start = e->line.cursor;
    const std::size_t before = e->line.length;
    insert(e, k.kills[k.yanked]);
    k.yank_length = e->line.length - before;
}

// Alt-Y right after Ctrl-Y: the text put back becomes the kill before it.
void yank_older(LineEditor* e)
{
    KillRing& k = e->kills;
    if (e->last != LastKey::yank || k.count < 2) return;
    Line& line = e->line;
    std::memmove(line.text + k.yank_start, line.text + k.yank_start + k.yank_length,
                 line.length - k.yank_start - k.yank_length);
    line.length -= k.yank_length;
    line.cursor = k.yank_start;
    k.yanked = (k.yanked + KILLS - 1) % KILLS;
    if (k.yanked == (k.newest + KILLS - k.count) % KILLS) k.yanked = k.newest;  // past the oldest: round again
    const std::size_t before = line.length;
    insert(e, k.kills[k.yanked]);
    k.yank_length = line.length - before;
}

// Ctrl-T: the character before the cursor and the one under it change
// places, and the cursor moves past both; at the end of the line, the two
// before it.
void transpose(LineEditor* e)
{
    Line& line = e->line;
    const std::string_view text = text_of(line);
    std::size_t at = line.cursor;
    if (at == 0 || line.length == 0) {
        e->bell = true;
        return;
    }
    if (at == line.length) at = previous_boundary(text, at);
    const std::size_t first = previous_boundary(text, at);
    const std::size_t end = next_boundary(text, at);
    if (first == at) {
        e->bell = true;
        return;
    }
    remember_for_undo(e, LastKey::other);
    const std::string left(text.substr(first, at - first));
    const std::string right(text.substr(at, end - at));
    right.copy(line.text + first, right.size());
    left.copy(line.text + first + right.size(), left.size());
    line.cursor = end;
}

void move_to(LineEditor* e, std::size_t at) { e->line.cursor = at; }

std::size_t history_slot(const History& h, std::size_t back) { return (h.first + h.count - back) % HISTORY_LINES; }

// Shows the history line `back` lines back, or the line being edited at 0;
// an edit to the line it leaves is kept.
void recall(LineEditor* e, std::size_t back)
{
    History& h = e->history;
    if (h.back == 0) {
        h.draft = e->line;
    } else {
        const std::size_t slot = history_slot(h, h.back);
        h.edited[slot] = text_of(e->line) != h.lines[slot];
        if (h.edited[slot]) h.edits[slot].assign(text_of(e->line));
    }
    h.back = back;
    if (back == 0) {
        e->line = h.draft;
        return;
    }
    const std::size_t slot = history_slot(h, back);
    set_line(&e->line, h.edited[slot] ? h.edits[slot] : h.lines[slot]);
}

// Up: one line further back, if there is one.
void history_back(LineEditor* e)
{
    if (e->history.back < e->history.count) recall(e, e->history.back + 1);
}

// Down: one line toward the line being edited.
void history_forward(LineEditor* e)
{
    if (e->history.back > 0) recall(e, e->history.back - 1);
}

// ---- searching the history ---------------------------------------------------

// The nearest history line from `back` on (toward older lines, or newer
// ones searching forward) that holds the query; 0 when none does.
std::size_t find_in_history(const LineEditor& e, std::size_t back, bool forward)
{
    const History& h = e.history;
    const std::string& query = e.search.query;
    for (std::size_t b = back; b >= 1 && b <= h.count; b = forward ? b - 1 : b + 1) {
        if (h.lines[history_slot(h, b)].find(query) != std::string::npos) return b;
    }
    return 0;
}

// Shows the line found, the cursor where the query starts in it.
void show_found(LineEditor* e, std::size_t found)
{
    Search& s = e->search;
    s.failed = found == 0;
    if (s.failed) {
        e->bell = true;
        return;
    }
    s.back = found;
    const std::string& line = e->history.lines[history_slot(e->history, found)];
    set_line(&e->line, line);
    e->line.cursor = line.find(s.query);
}

void start_search(LineEditor* e, bool forward)
{
    Search& s = e->search;
    s = Search{};
    s.active = true;
    s.forward = forward;
    s.original = e->line;
    s.original_back = e->history.back;
}

// Ctrl-R or Ctrl-S again: the next line, older or newer, that holds the
// query and differs from the one shown (a line sent twice is found once).
void search_again(LineEditor* e, bool forward)
{
    Search& s = e->search;
    s.forward = forward;
    if (s.query.empty()) return;
    std::size_t from = s.back == 0 ? (forward ? 0 : 1) : (forward ? s.back - 1 : s.back + 1);
    std::size_t found = from == 0 ? 0 : find_in_history(*e, from, forward);
    while (found != 0 && s.back != 0 && e->history.lines[history_slot(e->history, found)] == text_of(e->line)) {
        from = forward ? found - 1 : found + 1;
        found = from == 0 ? 0 : find_in_history(*e, from, forward);
    }
    if (found == 0) {
        e->bell = true;
        return;
    }
    show_found(e, found);
}

// The query changed: searched for from the line found, or from the start.
void search_query_changed(LineEditor* e)
{
    Search& s = e->search;
    if (s.query.empty()) {
        e->line = s.original;
        s.back = 0;
        s.failed = false;
        return;
    }
    const std::size_t from = s.back != 0 ? s.back : (s.forward ? e->history.count : 1);
    show_found(e, find_in_history(*e, from, s.forward));
}

void end_search(LineEditor* e, bool keep_found)
{
    Search& s = e->search;
    if (!keep_found) e->line = s.original;
    e->history.back = keep_found && s.back != 0 ? s.back : s.original_back;
    s.active = false;
}

// ---- completion ----------------------------------------------------------------

// The names a prefix starts, at most this many, cycled through: more than
// anyone presses Tab through, since another letter narrows them sooner, and
// few enough that their views stand on the stack of each Tab.
constexpr std::size_t COMPLETIONS = 32;

// Puts the name at completion.start in place of what stands there.
void put_completion(LineEditor* e, std::string_view name)
{
    Completion& c = e->completion;
    Line& line = e->line;
    if (line.length - c.length + name.size() > sizeof line.text) return;
    remember_for_undo(e, LastKey::other);
    const std::size_t after = c.start + c.length;
    std::memmove(line.text + c.start + name.size(), line.text + after, line.length - after);
    name.copy(line.text + c.start, name.size());
    line.length = line.length - c.length + name.size();
    line.cursor = c.start + name.size();
    c.length = name.size();
}

// Tab: the next name for the word before the cursor; false when there is
// none to put, and a tab goes in instead.
bool complete_name(LineEditor* e)
{
    if (e->names == nullptr) return false;
    Completion& c = e->completion;
    std::string_view found[COMPLETIONS];
    if (e->last == LastKey::complete) {
        const std::size_t count = names_starting(*e->names, {c.prefix, c.prefix_length}, found, COMPLETIONS);
        if (count == 0) return false;
        const std::size_t shown = count < COMPLETIONS ? count : COMPLETIONS;
        put_completion(e, found[c.next++ % shown]);
        return true;
    }
    const Line& line = e->line;
    const std::string_view text = text_of(line);
    const bool at_word_end = line.cursor == line.length || text[line.cursor] == ' ';
    const std::size_t start = blank_separated_word_start(text, line.cursor);
    const std::string_view word = text.substr(start, line.cursor - start);
    if (!at_word_end || word.empty() || word.size() >= sizeof c.prefix) return false;
    if (names_starting(*e->names, word, found, COMPLETIONS) == 0) return false;
    c.prefix_length = word.copy(c.prefix, sizeof c.prefix);
    c.start = start;
    c.length = word.size();
    c.next = 1;
    put_completion(e, found[0]);
    return true;
}

// ---- keys --------------------------------------------------------------------

EditorEvent press_control(LineEditor* e, unsigned char key)
{
    Line& line = e->line;
    const std::string_view text = text_of(line);
    LastKey next = LastKey::other;
    if (e->last == LastKey::control_x) {
        e->last = LastKey::other;
        if (key == control('U')) undo(e);  // Ctrl-X Ctrl-U
        return EditorEvent::editing;
    }
    switch (key) {
        case '\r':
        case '\n':
            return EditorEvent::line;
        case control('C'):
            return EditorEvent::interrupt;
        case control('\\'):
            return EditorEvent::quit;
        case control('Z'):
            return EditorEvent::suspend;
        case control('D'):
            if (line.length == 0) return EditorEvent::ended;
            erase(e, line.cursor, next_boundary(text, line.cursor));
            break;
        case DELETE:
        case control('H'):
            erase(e, previous_boundary(text, line.cursor), line.cursor);
            break;
        case control('B'):
            move_to(e, previous_boundary(text, line.cursor));
            break;
        case control('F'):
            move_to(e, next_boundary(text, line.cursor));
            break;
        case control('A'):
            move_to(e, 0);
            break;
        case control('E'):
            move_to(e, line.length);
            break;
        case control('K'):
            kill(e, line.cursor, line.length, LastKey::kill_forward);
            next = LastKey::kill_forward;
            break;
        case control('U'):
            kill(e, 0, line.cursor, LastKey::kill_backward);
            next = LastKey::kill_backward;
            break;
        case control('W'):
            kill(e, blank_separated_word_start(text, line.cursor), line.cursor, LastKey::kill_backward);
            next = LastKey::kill_backward;
            break;
        case control('Y'):
            yank(e);
            next = LastKey::yank;
            break;
        case control('T'):
            transpose(e);
            break;
        case control('_'):
            undo(e);
            break;
        case control('X'):
            next = LastKey::control_x;
            break;
        case control('R'):
            start_search(e, false);
            break;
        case control('S'):
            start_search(e, true);
            break;
        case control('P'):
            history_back(e);
            break;
        case control('N'):
            history_forward(e);
            break;
        case control('L'):
            e->clear_screen = true;
            break;
        case '\t':
            if (complete_name(e)) {
                next = LastKey::complete;
                break;
            }
            remember_for_undo(e, LastKey::insert);
            insert(e, "\t");
            next = LastKey::insert;
            break;
        default:
            break;  // other controls do nothing, and never reach the line
    }
    e->last = next;
    return EditorEvent::editing;
}

// Alt and a key: Escape, then the key.
void press_alt(LineEditor* e, char key)
{
    const std::string_view text = text_of(e->line);
    const std::size_t cursor = e->line.cursor;
    LastKey next = LastKey::other;
    switch (key) {
        case 'b':
            move_to(e, word_start(text, cursor));
            break;
        case 'f':
            move_to(e, word_end(text, cursor));
            break;
        case 'd':
            kill(e, cursor, word_end(text, cursor), LastKey::kill_forward);
            next = LastKey::kill_forward;
            break;
        case static_cast<char>(DELETE):
        case static_cast<char>(control('H')):
            kill(e, word_start(text, cursor), cursor, LastKey::kill_backward);
            next = LastKey::kill_backward;
            break;
        case 'y':
            yank_older(e);
            next = e->last == LastKey::yank ? LastKey::yank : LastKey::other;
            break;
        default:
            break;
    }
    e->last = next;
}

// Ctrl, Alt or any other modifier with an arrow: ESC "[1;" modifier final.
bool with_modifier(std::string_view parameters)
{
    return parameters.size() == 3 && parameters.substr(0, 2) == "1;" && parameters[2] >= '2' && parameters[2] <= '8';
}

// A control sequence: the cursor keys, Home, End and Delete, with or without
// Ctrl or Alt.
void press_sequence(LineEditor* e, std::string_view parameters, char final)
{
    const std::string_view text = text_of(e->line);
    const std::size_t cursor = e->line.cursor;
    const bool by_word = with_modifier(parameters);
    LastKey next = LastKey::other;
    switch (final) {
        case 'A':
            history_back(e);
            break;
        case 'B':
            history_forward(e);
            break;
        case 'C':
            move_to(e, by_word ? word_end(text, cursor) : next_boundary(text, cursor));
            break;
        case 'D':
            move_to(e, by_word ? word_start(text, cursor) : previous_boundary(text, cursor));
            break;
        case 'H':
            move_to(e, 0);
            break;
        case 'F':
            move_to(e, e->line.length);
            break;
        case '~':
            if (parameters == "1" || parameters == "7") move_to(e, 0);
            if (parameters == "4" || parameters == "8") move_to(e, e->line.length);
            if (parameters == "3") erase(e, cursor, next_boundary(text, cursor));
            if (parameters == "3;5") {  // Ctrl-Delete
                kill(e, cursor, word_end(text, cursor), LastKey::kill_forward);
                next = LastKey::kill_forward;
            }
            break;
        default:
            break;
    }
    e->last = next;
}

// A key while the history is searched: it edits the query, searches again,
// or ends the search; a key that ends it is then taken as usual.
bool press_in_search(LineEditor* e, const Key& key)
{
    Search& s = e->search;
    if (key.kind == KeyKind::character) {
        s.query.append(key.text());
        search_query_changed(e);
        return true;
    }
    if (key.kind == KeyKind::control) {
        const auto byte = static_cast<unsigned char>(key.bytes[0]);
        if (byte == control('R') || byte == control('S')) {
            search_again(e, byte == control('S'));
            return true;
        }
        if (byte == DELETE || byte == control('H')) {
            if (!s.query.empty()) s.query.erase(previous_boundary(s.query, s.query.size()));
            s.back = 0;
            search_query_changed(e);
            return true;
        }
        if (byte == control('G')) {
            end_search(e, false);
            return true;
        }
    }
    end_search(e, true);
    return false;
}

}  // namespace

void editor_start(LineEditor* e, int columns)
{
    e->columns = columns;
    e->screen_rows = 0;
    e->drawn = fresh_row(columns);
}

void editor_set_names(LineEditor* editor, const NameBook* names) { editor->names = names; }

Layout editor_drawn(const LineEditor& editor) { return editor.drawn; }

void editor_set_prompt(LineEditor* e, std::string_view prompt, std::string_view style)
{
    e->prompt_length = prompt.copy(e->prompt, sizeof e->prompt);
    e->style_length = style.copy(e->style, sizeof e->style);
}

EditorEvent editor_feed(LineEditor* e, unsigned char byte)
{
    const bool was_pasting = e->keys.pasting;
    const Key key = decode_key(&e->keys, byte);
    if (e->keys.pasting != was_pasting) return e->keys.pasting ? EditorEvent::paste_started : EditorEvent::paste_ended;
    if (key.kind == KeyKind::none || key.kind == KeyKind::position) {
        if (key.kind == KeyKind::position) e->report = key;
        return key.kind == KeyKind::position ? EditorEvent::position : EditorEvent::editing;
    }
    // Escape and a control key typed at once (Escape, Enter): the Escape
    // does what a lone one does (it leaves a search, back at the line as it
    // was), and the key is taken as usual, on the line shown.
    const auto first = static_cast<unsigned char>(key.bytes[0]);
    if (key.kind == KeyKind::alt && first < 0x20 && first != 0x08) {
        if (e->search.active) end_search(e, false);
        return key.pasted && first != '\r' && first != '\n' && first != '\t' ? EditorEvent::editing
                                                                             : press_control(e, first);
    }
    if (e->search.active && !key.pasted && press_in_search(e, key)) return EditorEvent::editing;
    switch (key.kind) {
        case KeyKind::character:
            remember_for_undo(e, LastKey::insert);
            insert(e, key.text());
            e->last = LastKey::insert;
            return EditorEvent::editing;
        case KeyKind::control:
            // In a pasted block only line ends and tabs count, and a tab is text.
            if (key.pasted && key.bytes[0] != '\r' && key.bytes[0] != '\n' && key.bytes[0] != '\t') {
                return EditorEvent::editing;
            }
            if (key.pasted && key.bytes[0] == '\t') {
                remember_for_undo(e, LastKey::insert);
                insert(e, "\t");
                e->last = LastKey::insert;
                return EditorEvent::editing;
            }
            return press_control(e, static_cast<unsigned char>(key.bytes[0]));
        case KeyKind::alt:
            if (!key.pasted) {
                press_alt(e, key.bytes[0]);
            } else if (key.bytes[0] >= 0x20 && key.bytes[0] != 0x7F) {
                insert(e, {key.bytes, 1});  // a pasted Escape is dropped, the text after it kept
            }
            return EditorEvent::editing;
        case KeyKind::sequence:
            if (!key.pasted) press_sequence(e, key.sequence_parameters(), key.final);
            return EditorEvent::editing;
        case KeyKind::none:
        case KeyKind::position:
            break;
    }
    return EditorEvent::editing;
}

void editor_timed_out(LineEditor* e)
{
    // A lone Escape ends a search, back at the line as it was.
    if (e->search.active && decoder_inside_sequence(e->keys)) end_search(e, false);
    decoder_timed_out(&e->keys);
}

bool editor_inside_sequence(const LineEditor& e) { return decoder_inside_sequence(e.keys); }

std::string_view editor_line(const LineEditor& e) { return text_of(e.line); }

Position editor_reported(const LineEditor& e) { return {e.report.row - 1, e.report.column - 1}; }

int editor_columns(const LineEditor& e) { return e.columns; }

bool editor_styled(const LineEditor& e) { return e.style_length > 0; }

void editor_remember_line(LineEditor* e)
{
    History& h = e->history;
    h.back = 0;
    // Sent, a line ends every edit to recalled lines: they are as they were sent.
    for (bool& edited : h.edited) edited = false;
    const std::string_view text = text_of(e->line);
    if (text.empty()) return;
    if (h.count > 0 && h.lines[(h.first + h.count - 1) % HISTORY_LINES] == text) return;
    if (h.count == HISTORY_LINES) {
        h.lines[h.first].assign(text);
        h.first = (h.first + 1) % HISTORY_LINES;
    } else {
        h.lines[(h.first + h.count) % HISTORY_LINES].assign(text);
        ++h.count;
    }
}

namespace {

// A new, empty line after a finished one.
void start_new_line(LineEditor* e)
{
    e->line.length = 0;
    e->line.cursor = 0;
    e->history.back = 0;
    e->search.active = false;
    e->undo.count = 0;
    e->last = LastKey::other;
    e->drawn = fresh_row(e->columns);
}

}  // namespace

void editor_finish_line(LineEditor* e, Frame* out)
{
    e->line.cursor = e->line.length;
    editor_refresh(e, out);
    char leaving[LEAVING_SIZE];
    frame_put(out, {leaving, editor_leaving(*e, leaving)});
    start_new_line(e);
}

void editor_restore_line(LineEditor* e, const Line& line, Frame* out)
{
    e->line = line;
    e->last = LastKey::other;
    editor_refresh(e, out);
}

bool editor_clear_line(LineEditor* e)
{
    if (e->line.length == 0) return false;
    e->last = LastKey::other;  // a kill of its own, joined to none before it
    kill(e, 0, e->line.length, LastKey::kill_forward);
    return true;
}

void editor_take_line(LineEditor* e, Frame* out)
{
    put_clear(as_drawn(e->drawn), out);
    start_new_line(e);
}

void editor_refresh(LineEditor* e, Frame* out)
{
    if (e->clear_screen) {
        frame_put(out, "\033[H\033[2J");
        e->drawn = fresh_row(e->columns);
        e->clear_screen = false;
    }
    put_clear(as_drawn(e->drawn), out);
    put_draw(e, out);
}

void editor_hide(LineEditor* e, Frame* out)
{
    put_clear(as_drawn(e->drawn), out);
    e->drawn = fresh_row(e->columns);
}

void editor_show(LineEditor* e, Frame* out) { put_draw(e, out); }

void editor_resized(LineEditor* e, int columns, Reported reported, Frame* out)
{
    const Standing standing = standing_after_resize(e->drawn, columns, reported, &e->reflow);
    e->columns = columns;
    put_clear(standing, out);
    put_draw(e, out);
}

void editor_resumed(LineEditor* e, Frame* out)
{
    e->drawn = fresh_row(e->columns);
    put_draw(e, out);
}

std::size_t editor_leaving(const LineEditor& e, char* out)
{
    std::size_t length = 0;
    const auto add = [&](std::string_view bytes) { length += bytes.copy(out + length, LEAVING_SIZE - length); };
    const Layout& d = e.drawn;
    if (d.end.row > d.cursor.row) {
        char down[16];
        const int n = std::snprintf(down, sizeof down, "\033[%dB", d.end.row - d.cursor.row);
        add(printed(down, sizeof down, n));
    }
    // Then to the start of a fresh row; none is needed after an empty line at the margin.
    if (d.end.row != 0 || d.end.column != 0) add(d.end.column > 0 ? "\r\n" : "\r");
    return length;
}

void editor_set_screen_rows(LineEditor* e, int rows) { e->screen_rows = rows; }
