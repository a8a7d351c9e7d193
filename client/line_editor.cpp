#include "client/line_editor.hpp"

#include "protocol/protocol.hpp"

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

// From the start of the first row: the prompt, then the text, then the
// cursor where the user's cursor is.
void put_draw(LineEditor* e, Frame* out)
{
    const auto draw = [&](std::string_view text, std::size_t cursor, int start_column) {
        const Drawn drawn = draw_line(text, cursor, start_column, e->columns, out->bytes + out->length,
                                      sizeof out->bytes - out->length);
        out->length += drawn.length;
        return drawn;
    };
    const Drawn prompt = draw({e->prompt, e->prompt_length}, e->prompt_length, 0);
    frame_put(out, {e->style, e->style_length});
    Drawn text = draw(text_of(e->line), e->line.cursor, prompt.end.column);
    text.cursor.row += prompt.end.row;
    text.end.row += prompt.end.row;
    // At the end of the line the cursor stays where the text left it, which
    // a terminal that rewraps its rows keeps track of, even when its width
    // changes before it has read this.
    if (text.cursor.row != text.end.row || text.cursor.column != text.end.column) {
        frame_move(out, text.end.row - text.cursor.row, 'A');
        frame_put(out, "\r");
        frame_move(out, text.cursor.column, 'C');
    }
    if (e->bell) frame_put(out, "\a");
    e->bell = false;
    e->drawn = {e->columns, text.cursor, text.end};
}

// ---- editing -----------------------------------------------------------------

void set_line(Line* line, std::string_view text)
{
    line->length = text.copy(line->text, sizeof line->text);
    line->cursor = line->length;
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
    std::memmove(line.text + from, line.text + to, line.length - to);
    line.length -= to - from;
    line.cursor = from;
}

// Erases from..to, keeping what it took for Ctrl-Y.
void kill(LineEditor* e, std::size_t from, std::size_t to)
{
    if (from >= to) return;
    e->killed_length = text_of(e->line).substr(from, to - from).copy(e->killed, sizeof e->killed);
    erase(e, from, to);
}

void move_to(LineEditor* e, std::size_t at) { e->line.cursor = at; }

// Shows the history line `back` lines back, or the line being edited at 0.
void recall(LineEditor* e, std::size_t back)
{
    History& h = e->history;
    if (h.back == 0) h.draft = e->line;
    h.back = back;
    if (back == 0) {
        e->line = h.draft;
    } else {
        set_line(&e->line, h.lines[(h.first + h.count - back) % HISTORY_LINES]);
    }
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

// ---- keys --------------------------------------------------------------------

EditorEvent press_control(LineEditor* e, unsigned char key)
{
    Line& line = e->line;
    const std::string_view text = text_of(line);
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
            kill(e, line.cursor, line.length);
            break;
        case control('U'):
            kill(e, 0, line.cursor);
            break;
        case control('W'):
            kill(e, blank_separated_word_start(text, line.cursor), line.cursor);
            break;
        case control('Y'):
            insert(e, {e->killed, e->killed_length});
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
            insert(e, "\t");
            break;
        default:
            break;  // other controls do nothing, and never reach the line
    }
    return EditorEvent::editing;
}

// Alt and a key: Escape, then the key.
void press_alt(LineEditor* e, char key)
{
    const std::string_view text = text_of(e->line);
    if (key == 'b') move_to(e, word_start(text, e->line.cursor));
    if (key == 'f') move_to(e, word_end(text, e->line.cursor));
}

// A control sequence: the cursor keys, Home, End and Delete, with or without
// Ctrl or Alt.
void press_sequence(LineEditor* e, std::string_view parameters, char final)
{
    const std::string_view text = text_of(e->line);
    const std::size_t cursor = e->line.cursor;
    const bool by_word = parameters == "1;5" || parameters == "1;3";
    switch (final) {
        case 'A':
            history_back(e);
            return;
        case 'B':
            history_forward(e);
            return;
        case 'C':
            move_to(e, by_word ? word_end(text, cursor) : next_boundary(text, cursor));
            return;
        case 'D':
            move_to(e, by_word ? word_start(text, cursor) : previous_boundary(text, cursor));
            return;
        case 'H':
            move_to(e, 0);
            return;
        case 'F':
            move_to(e, e->line.length);
            return;
        case '~':
            if (parameters == "1" || parameters == "7") move_to(e, 0);
            if (parameters == "4" || parameters == "8") move_to(e, e->line.length);
            if (parameters == "3") erase(e, cursor, next_boundary(text, cursor));
            return;
        default:
            return;
    }
}

}  // namespace

void editor_start(LineEditor* e, int columns)
{
    e->columns = columns;
    e->drawn = fresh_row(columns);
}

void editor_set_prompt(LineEditor* e, std::string_view prompt, std::string_view style)
{
    e->prompt_length = prompt.copy(e->prompt, sizeof e->prompt);
    e->style_length = style.copy(e->style, sizeof e->style);
}

EditorEvent editor_feed(LineEditor* e, unsigned char byte)
{
    const Key key = decode_key(&e->keys, byte);
    switch (key.kind) {
        case KeyKind::none:
            return EditorEvent::editing;
        case KeyKind::character:
            insert(e, key.text());
            return EditorEvent::editing;
        case KeyKind::control:
            // In a pasted block only line ends and tabs count.
            if (key.pasted && key.bytes[0] != '\r' && key.bytes[0] != '\n' && key.bytes[0] != '\t') {
                return EditorEvent::editing;
            }
            return press_control(e, static_cast<unsigned char>(key.bytes[0]));
        case KeyKind::alt:
            if (!key.pasted) press_alt(e, key.bytes[0]);
            return EditorEvent::editing;
        case KeyKind::sequence:
            if (!key.pasted) press_sequence(e, key.sequence_parameters(), key.final);
            return EditorEvent::editing;
        case KeyKind::position:
            e->report = key;
            return EditorEvent::position;
    }
    return EditorEvent::editing;
}

void editor_timed_out(LineEditor* e) { decoder_timed_out(&e->keys); }

bool editor_inside_sequence(const LineEditor& e) { return decoder_inside_sequence(e.keys); }

std::string_view editor_line(const LineEditor& e) { return text_of(e.line); }

void editor_remember_line(LineEditor* e)
{
    History& h = e->history;
    h.back = 0;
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

void editor_finish_line(LineEditor* e, Frame* out)
{
    e->line.cursor = e->line.length;
    editor_refresh(e, out);
    char leaving[LEAVING_SIZE];
    frame_put(out, {leaving, editor_leaving(*e, leaving)});
    e->line.length = 0;
    e->line.cursor = 0;
    e->history.back = 0;
    e->drawn = fresh_row(e->columns);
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
        add({down, static_cast<std::size_t>(n)});
    }
    // Then to the start of a fresh row; none is needed after an empty line at the margin.
    if (d.end.row != 0 || d.end.column != 0) add(d.end.column > 0 ? "\r\n" : "\r");
    return length;
}
