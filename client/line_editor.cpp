#include "client/line_editor.hpp"

#include "client/line_text.hpp"
#include "client/terminal.hpp"
#include "protocol/protocol.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr unsigned char control(char key) { return static_cast<unsigned char>(key) & 0x1F; }

constexpr unsigned char ESCAPE = 0x1B;
constexpr unsigned char DELETE = 0x7F;

// How long the rest of an escape sequence may take before the Escape is
// taken as a key of its own. Terminals send a sequence in one piece.
constexpr int ESCAPE_WAIT_MS = 50;

struct Line {
    char text[EDIT_CAPACITY];
    std::size_t length;
    std::size_t cursor;  // a byte offset, always at a character boundary
};

std::string_view text_of(const Line& line) { return {line.text, line.length}; }

// Lines sent in this run, oldest first, in a ring.
struct History {
    bool after_username;  // the first line edited is the username, which is no chat
    std::string lines[HISTORY_LINES];
    std::size_t count;
    std::size_t first;
    std::size_t back;  // how far back Up has gone: 0 at the line being edited
    Line draft;        // the line being edited, kept while walking the history
};

// Where keys stand between reads: inside an escape sequence or a character,
// inside a pasted block, after a carriage return.
enum class Decoding { text, escape, control_sequence, single_shift, character };

struct Keys {
    unsigned char bytes[4096];
    std::size_t length;
    std::size_t next;
    Decoding state;
    char sequence[16];  // parameters and final byte of a control sequence
    std::size_t sequence_length;
    char character[4];
    std::size_t have;
    std::size_t need;
    bool pasting;
    bool after_return;  // a line feed right after a carriage return ends no line
};

// What takes the cursor from where it stands to a fresh row below the line.
struct Leaving {
    char bytes[32];
    std::size_t length;
};

struct Editor {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    bool active;
    Line line;
    int start_column;  // where the line's text starts on its first row
    int cursor_row;    // rows from that first row to the cursor, as drawn
    Leaving leaving;   // as drawn
    char style[16];    // the text's style, written before it
    std::size_t style_length;
    char killed[EDIT_CAPACITY];  // what the last erasing key took, for Ctrl-Y
    std::size_t killed_length;
    bool bell;
    History history;
    Keys keys;
};

Editor editor;

// One redraw, composed whole and written in one write.
struct Frame {
    char bytes[drawn_size(EDIT_CAPACITY) + MESSAGE_SIZE + 256];
    std::size_t length;
};

Frame frame;

void put(std::string_view bytes)
{
    if (frame.length + bytes.size() > sizeof frame.bytes) return;
    std::memcpy(frame.bytes + frame.length, bytes.data(), bytes.size());
    frame.length += bytes.size();
}

// A control sequence that moves the cursor by count, or nothing for 0.
void put_move(int count, char direction)
{
    if (count <= 0) return;
    char sequence[16];
    const int length = std::snprintf(sequence, sizeof sequence, "\033[%d%c", count, direction);
    put({sequence, static_cast<std::size_t>(length)});
}

void write_frame()
{
    terminal_write({frame.bytes, frame.length});
    frame.length = 0;
}

// ---- drawing -----------------------------------------------------------------

// To the first row of the line, at the left margin.
void put_to_first_row()
{
    put("\r");
    put_move(editor.cursor_row, 'A');
}

// The line from its first row, the cursor at the left margin there: all of
// it, everything after it cleared, the cursor where the user's cursor is. What
// leaving at that moment takes is handed to the terminal layer.
void put_line()
{
    put_move(editor.start_column, 'C');
    put("\033[J");
    put({editor.style, editor.style_length});
    const Drawn drawn = draw_line(text_of(editor.line), editor.line.cursor, editor.start_column, terminal_columns(),
                                  frame.bytes + frame.length, sizeof frame.bytes - frame.length);
    frame.length += drawn.length;
    put_move(drawn.end.row - drawn.cursor.row, 'A');
    put("\r");
    put_move(drawn.cursor.column, 'C');
    if (editor.bell) put("\a");
    editor.bell = false;
    editor.cursor_row = drawn.cursor.row;

    // Leaving: down to the line's last row, then to the start of a fresh row
    // (none is needed after an empty line at the margin).
    Leaving& leaving = editor.leaving;
    leaving.length = 0;
    if (drawn.end.row > drawn.cursor.row) {
        leaving.length = static_cast<std::size_t>(
            std::snprintf(leaving.bytes, sizeof leaving.bytes, "\033[%dB", drawn.end.row - drawn.cursor.row));
    }
    if (drawn.end.row != 0 || drawn.end.column != 0) {
        const std::string_view to_fresh_row = drawn.end.column > 0 ? "\r\n" : "\r";
        leaving.length += to_fresh_row.copy(leaving.bytes + leaving.length, to_fresh_row.size());
    }
    terminal_set_leaving({leaving.bytes, leaving.length});
}

void refresh()
{
    put_to_first_row();
    put_line();
}

// From the drawn line to a fresh row below it, where editing starts anew.
void put_leave_line()
{
    refresh();
    put({editor.leaving.bytes, editor.leaving.length});
    editor.start_column = 0;
    editor.cursor_row = 0;
    editor.style_length = 0;
    terminal_set_leaving({});
}

// ---- editing -----------------------------------------------------------------

void set_line(Line* line, std::string_view text)
{
    line->length = text.copy(line->text, sizeof line->text);
    line->cursor = line->length;
}

void insert(std::string_view text)
{
    Line& line = editor.line;
    if (line.length + text.size() > sizeof line.text) {
        editor.bell = true;
        return;
    }
    std::memmove(line.text + line.cursor + text.size(), line.text + line.cursor, line.length - line.cursor);
    text.copy(line.text + line.cursor, text.size());
    line.length += text.size();
    line.cursor += text.size();
}

// Takes the bytes from..to out of the line.
void erase(std::size_t from, std::size_t to)
{
    Line& line = editor.line;
    if (from >= to) return;
    std::memmove(line.text + from, line.text + to, line.length - to);
    line.length -= to - from;
    line.cursor = from;
}

// Erases from..to, keeping what it took for Ctrl-Y.
void kill(std::size_t from, std::size_t to)
{
    if (from >= to) return;
    editor.killed_length = text_of(editor.line).substr(from, to - from).copy(editor.killed, sizeof editor.killed);
    erase(from, to);
}

void move_to(std::size_t at) { editor.line.cursor = at; }

void add_to_history(std::string_view text)
{
    History& h = editor.history;
    h.back = 0;
    const bool username = !h.after_username;
    h.after_username = true;
    if (text.empty() || username) return;
    if (h.count > 0 && h.lines[(h.first + h.count - 1) % HISTORY_LINES] == text) return;
    if (h.count == HISTORY_LINES) {
        h.lines[h.first].assign(text);
        h.first = (h.first + 1) % HISTORY_LINES;
    } else {
        h.lines[(h.first + h.count) % HISTORY_LINES].assign(text);
        ++h.count;
    }
}

// Shows the history line `back` lines back, or the line being edited at 0.
void recall(std::size_t back)
{
    History& h = editor.history;
    if (h.back == 0) h.draft = editor.line;
    h.back = back;
    if (back == 0) {
        editor.line = h.draft;
    } else {
        set_line(&editor.line, h.lines[(h.first + h.count - back) % HISTORY_LINES]);
    }
}

// Up: one line further back, if there is one.
void history_back()
{
    if (editor.history.back < editor.history.count) recall(editor.history.back + 1);
}

// Down: one line toward the line being edited.
void history_forward()
{
    if (editor.history.back > 0) recall(editor.history.back - 1);
}

// ---- keys --------------------------------------------------------------------

enum class Outcome { editing, line_done, input_ended };

Outcome press_key(unsigned char key)
{
    Line& line = editor.line;
    const std::string_view text = text_of(line);
    switch (key) {
        case '\r':
        case '\n':
            return Outcome::line_done;
        case control('D'):
            if (line.length == 0) return Outcome::input_ended;
            erase(line.cursor, next_boundary(text, line.cursor));
            break;
        case DELETE:
        case control('H'):
            erase(previous_boundary(text, line.cursor), line.cursor);
            break;
        case control('B'):
            move_to(previous_boundary(text, line.cursor));
            break;
        case control('F'):
            move_to(next_boundary(text, line.cursor));
            break;
        case control('A'):
            move_to(0);
            break;
        case control('E'):
            move_to(line.length);
            break;
        case control('K'):
            kill(line.cursor, line.length);
            break;
        case control('U'):
            kill(0, line.cursor);
            break;
        case control('W'):
            kill(blank_separated_word_start(text, line.cursor), line.cursor);
            break;
        case control('Y'):
            insert({editor.killed, editor.killed_length});
            break;
        case control('P'):
            history_back();
            break;
        case control('N'):
            history_forward();
            break;
        case control('L'):
            put("\033[H\033[2J");
            editor.cursor_row = 0;
            break;
        case '\t':
            insert("\t");
            break;
        default:
            break;  // other controls do nothing, and never reach the line
    }
    return Outcome::editing;
}

// Alt and a key: Escape, then the key.
void press_alt(unsigned char key)
{
    const std::string_view text = text_of(editor.line);
    if (key == 'b') move_to(word_start(text, editor.line.cursor));
    if (key == 'f') move_to(word_end(text, editor.line.cursor));
}

// A complete control sequence: ESC "[" parameters final, or ESC "O" final.
void press_sequence(std::string_view parameters, char final)
{
    const std::string_view text = text_of(editor.line);
    const bool by_word = parameters == "1;5" || parameters == "1;3";
    const bool paste_mark = final == '~' && (parameters == "200" || parameters == "201");
    if (editor.keys.pasting && !paste_mark) return;  // a pasted block is text, never keys
    switch (final) {
        case 'A':
            history_back();
            return;
        case 'B':
            history_forward();
            return;
        case 'C':
            move_to(by_word ? word_end(text, editor.line.cursor) : next_boundary(text, editor.line.cursor));
            return;
        case 'D':
            move_to(by_word ? word_start(text, editor.line.cursor) : previous_boundary(text, editor.line.cursor));
            return;
        case 'H':
            move_to(0);
            return;
        case 'F':
            move_to(editor.line.length);
            return;
        case '~':
            if (parameters == "1" || parameters == "7") move_to(0);
            if (parameters == "4" || parameters == "8") move_to(editor.line.length);
            if (parameters == "3") erase(editor.line.cursor, next_boundary(text, editor.line.cursor));
            if (parameters == "200") editor.keys.pasting = true;
            if (parameters == "201") editor.keys.pasting = false;
            return;
        default:
            return;
    }
}

// Size of the character a lead byte starts; 0 for a byte that starts none.
std::size_t character_size(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A character complete: into the line, unless it is a control (C1).
void take_character(std::string_view character)
{
    const auto lead = static_cast<unsigned char>(character[0]);
    const bool c1 = lead == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
    if (!c1) insert(character);
}

Outcome take_byte(unsigned char byte)
{
    Keys& k = editor.keys;
    const bool line_feed_after_return = k.after_return && byte == '\n';
    k.after_return = byte == '\r';
    switch (k.state) {
        case Decoding::escape:
            if (byte == ESCAPE) return Outcome::editing;  // the Escape before was a key of its own
            k.state = byte == '[' ? Decoding::control_sequence : byte == 'O' ? Decoding::single_shift : Decoding::text;
            k.sequence_length = 0;
            if (k.state == Decoding::text && !k.pasting) press_alt(byte);
            return Outcome::editing;
        case Decoding::control_sequence:
            if (byte >= 0x40 && byte <= 0x7E) {
                k.state = Decoding::text;
                press_sequence({k.sequence, k.sequence_length}, static_cast<char>(byte));
            } else if (k.sequence_length < sizeof k.sequence) {
                k.sequence[k.sequence_length++] = static_cast<char>(byte);
            }
            return Outcome::editing;
        case Decoding::single_shift:
            k.state = Decoding::text;
            press_sequence({}, static_cast<char>(byte));
            return Outcome::editing;
        case Decoding::character:
            if ((byte & 0xC0) == 0x80) {
                k.character[k.have++] = static_cast<char>(byte);
                if (k.have == k.need) {
                    k.state = Decoding::text;
                    take_character({k.character, k.need});
                }
                return Outcome::editing;
            }
            k.state = Decoding::text;  // a broken character is dropped; this byte starts afresh
            break;
        case Decoding::text:
            break;
    }
    if (byte == ESCAPE) {
        k.state = Decoding::escape;
        return Outcome::editing;
    }
    if (byte >= 0x80) {
        k.need = character_size(byte);
        if (k.need > 0) {
            k.character[0] = static_cast<char>(byte);
            k.have = 1;
            k.state = Decoding::character;
        }
        return Outcome::editing;
    }
    if (byte >= 0x20 && byte != DELETE) {
        const char character = static_cast<char>(byte);
        insert({&character, 1});
        return Outcome::editing;
    }
    if (line_feed_after_return) return Outcome::editing;  // CR LF is one line end
    // In a pasted block only line ends and tabs count; other controls are dropped.
    if (k.pasting && byte != '\r' && byte != '\n' && byte != '\t') return Outcome::editing;
    return press_key(byte);
}

void lock() { pthread_mutex_lock(&editor.lock); }

void unlock() { pthread_mutex_unlock(&editor.lock); }

}  // namespace

void editor_start(int column, std::string_view style)
{
    lock();
    editor.active = true;
    editor.start_column = column;
    editor.style_length = style.copy(editor.style, sizeof editor.style);
    refresh();
    write_frame();
    unlock();
}

bool editor_active() { return editor.active; }

std::size_t editor_read_line(char* out, std::size_t capacity)
{
    Keys& k = editor.keys;
    for (;;) {
        if (k.next == k.length) {
            // Keys are waited for outside the lock, so that arriving lines show meanwhile.
            const bool inside_sequence = k.state == Decoding::escape || k.state == Decoding::control_sequence ||
                                         k.state == Decoding::single_shift;
            std::size_t length = 0;
            const Input input = terminal_read(k.bytes, sizeof k.bytes, inside_sequence ? ESCAPE_WAIT_MS : -1, &length);
            if (input == Input::ended) return 0;
            lock();
            if (input == Input::idle) k.state = Decoding::text;  // a lone Escape: nothing
            if (input == Input::resumed) editor.cursor_row = 0;  // the line is drawn anew on the fresh row
            if (input == Input::resumed || input == Input::resized) {
                refresh();
                write_frame();
            }
            k.length = input == Input::bytes ? length : 0;
            k.next = 0;
            unlock();
            continue;
        }
        lock();
        Outcome outcome = Outcome::editing;
        while (k.next < k.length && outcome == Outcome::editing) outcome = take_byte(k.bytes[k.next++]);
        if (outcome == Outcome::editing) {
            refresh();
            write_frame();
            unlock();
            continue;
        }
        std::size_t length = 0;
        if (outcome == Outcome::line_done) {
            length = editor.line.length < capacity ? editor.line.length : capacity - 1;
            std::memcpy(out, editor.line.text, length);
            out[length++] = '\n';
            add_to_history(text_of(editor.line));
        }
        editor.line.cursor = editor.line.length;
        put_leave_line();
        write_frame();
        editor.line.length = 0;
        editor.line.cursor = 0;
        unlock();
        return length;
    }
}

void editor_show_line(std::string_view text, std::string_view reset)
{
    lock();
    put_to_first_row();
    put("\033[J");
    put(text.substr(0, MESSAGE_SIZE));
    put(reset);
    put("\r\n");
    editor.cursor_row = 0;
    put_line();
    write_frame();
    unlock();
}
