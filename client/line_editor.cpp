#include "client/line_editor.hpp"

#include "client/console_input.hpp"
#include "client/screen.hpp"
#include "client/terminal.hpp"
#include "protocol/text.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr char ERASE_LINE = 0x15;   // Ctrl-U
constexpr char ERASE_WORD = 0x17;   // Ctrl-W
constexpr char END_OF_FILE = 0x04;  // Ctrl-D
constexpr char ESCAPE = 0x1B;

struct Editor {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    bool active = false;
    char line[EDIT_CAPACITY];
    std::size_t length = 0;
    int width = 0;         // columns the line's text takes
    int start_column = 0;  // where the line's text starts on its first row
    int rows_down = 0;     // rows from that first row to the cursor, as drawn
};

Editor editor;

// Reading keys: what the last read brought and where the editor is in it.
struct Keys {
    unsigned char bytes[4096];
    std::size_t length = 0;
    std::size_t next = 0;
};

Keys keys;

int next_key()
{
    while (keys.next == keys.length) {
        const ssize_t n = console_read(keys.bytes, sizeof keys.bytes);
        if (n <= 0) return -1;
        keys.length = static_cast<std::size_t>(n);
        keys.next = 0;
    }
    return keys.bytes[keys.next++];
}

// Columns a character takes on a terminal: 0 for combining marks, 2 for wide
// East Asian characters and emoji, 1 for the rest.
int character_width(char32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
        (c >= 0x20000 && c <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

// Size of the character at the start of text and its code point. The editor
// only ever holds whole characters.
std::size_t decode(std::string_view text, char32_t* c)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t size = utf8_sequence_length(lead);
    *c = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t k = 1; k < size && k < text.size(); ++k) *c = (*c << 6) | (text[k] & 0x3F);
    return size;
}

int text_width(std::string_view text)
{
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        i += decode(text.substr(i), &c);
        width += character_width(c);
    }
    return width;
}

void write_number_sequence(int count, char final)
{
    char sequence[16];
    const int length = std::snprintf(sequence, sizeof sequence, "\033[%d%c", count, final);
    screen_write({sequence, static_cast<std::size_t>(length)});
}

bool ends_at_margin(int columns) { return editor.length > 0 && (editor.start_column + editor.width) % columns == 0; }

// After text that ends at the right margin the cursor waits there; move it to
// the next row, so that rows_down always counts whole rows.
void settle_cursor()
{
    const int columns = terminal_columns();
    if (ends_at_margin(columns)) screen_write("\r\n");
    editor.rows_down = (editor.start_column + editor.width) / columns;
}

// A tab would move the cursor by a width the editor cannot know; it shows as a blank.
void write_text(std::string_view text)
{
    for (std::size_t tab = text.find('\t'); tab != std::string_view::npos; tab = text.find('\t')) {
        screen_write(text.substr(0, tab));
        screen_write(" ");
        text.remove_prefix(tab + 1);
    }
    screen_write(text);
}

void draw()
{
    write_text({editor.line, editor.length});
    settle_cursor();
}

// Back to where the line's text starts, with everything after it cleared; to
// the left margin instead when a line is to be shown above.
void erase(bool to_margin)
{
    screen_write("\r");
    if (editor.rows_down > 0) write_number_sequence(editor.rows_down, 'A');
    if (editor.start_column > 0 && !to_margin) write_number_sequence(editor.start_column, 'C');
    screen_write("\033[J");
    editor.rows_down = 0;
}

void redraw_after(void (*edit)())
{
    erase(false);
    edit();
    editor.width = text_width({editor.line, editor.length});
    draw();
}

void drop_last_character()
{
    while (editor.length > 0 && utf8_continuation(static_cast<unsigned char>(editor.line[editor.length - 1]))) {
        --editor.length;
    }
    if (editor.length > 0) --editor.length;
}

void drop_line() { editor.length = 0; }

void drop_word()
{
    while (editor.length > 0 && editor.line[editor.length - 1] == ' ') --editor.length;
    while (editor.length > 0 && editor.line[editor.length - 1] != ' ') drop_last_character();
}

void append(const char* character, std::size_t size)
{
    if (editor.length + size > EDIT_CAPACITY) {
        screen_write("\a");
        return;
    }
    std::memcpy(editor.line + editor.length, character, size);
    editor.length += size;
    char32_t c = 0;
    decode({character, size}, &c);
    editor.width += character_width(c);
    write_text({character, size});
    settle_cursor();
}

// Keys arrive a byte at a time: the editor may be inside an escape sequence
// (an arrow, a function key), which is never text, or inside a character.
enum class KeyState { text, escape, control_sequence, single_shift, character };

struct Pending {
    KeyState state = KeyState::text;
    char character[4];
    std::size_t have = 0;
    std::size_t need = 0;
};

Pending pending;

// Size of the character a typed lead byte starts; 0 for a byte that starts none.
std::size_t character_size(unsigned char lead) { return lead >= 0xC2 && lead <= 0xF4 ? utf8_sequence_length(lead) : 0; }

// Handles a byte inside a sequence or a character; false when the byte is text to handle afresh.
bool continue_pending(unsigned char byte)
{
    switch (pending.state) {
        case KeyState::text:
            return false;
        case KeyState::escape:
            pending.state = byte == '['   ? KeyState::control_sequence
                            : byte == 'O' ? KeyState::single_shift
                                          : KeyState::text;
            return true;
        case KeyState::control_sequence:
            if (byte >= 0x40 && byte <= 0x7E) pending.state = KeyState::text;
            return true;
        case KeyState::single_shift:
            pending.state = KeyState::text;
            return true;
        case KeyState::character:
            pending.state = KeyState::text;
            if (!utf8_continuation(byte)) return false;  // a broken character is dropped
            pending.character[pending.have++] = static_cast<char>(byte);
            if (pending.have < pending.need) {
                pending.state = KeyState::character;
            } else {
                append(pending.character, pending.need);
            }
            return true;
    }
    return false;
}

// What a key does to the line: -1 while the line goes on, else the length of
// the finished line put into out (0 for the end of the input).
long handle_key(int key, char* out, std::size_t capacity)
{
    if (continue_pending(static_cast<unsigned char>(key))) return -1;
    if (key == '\r' || key == '\n') {
        const std::size_t length = editor.length < capacity ? editor.length : capacity - 1;
        std::memcpy(out, editor.line, length);
        out[length] = '\n';
        if (!ends_at_margin(terminal_columns())) screen_write("\r\n");
        editor.length = 0;
        editor.width = 0;
        editor.start_column = 0;
        editor.rows_down = 0;
        return static_cast<long>(length + 1);
    }
    if (key == END_OF_FILE) {
        if (editor.length == 0) return 0;
    } else if (key == 0x7F || key == '\b') {
        redraw_after(drop_last_character);
    } else if (key == ERASE_LINE) {
        redraw_after(drop_line);
    } else if (key == ERASE_WORD) {
        redraw_after(drop_word);
    } else if (key == ESCAPE) {
        pending.state = KeyState::escape;
    } else if (key >= 0x80) {
        pending.need = character_size(static_cast<unsigned char>(key));
        if (pending.need > 0) {
            pending.character[0] = static_cast<char>(key);
            pending.have = 1;
            pending.state = KeyState::character;
        }
    } else if (key >= 0x20 || key == '\t') {
        const char character = static_cast<char>(key);
        append(&character, 1);
    }
    return -1;
}

void lock() { pthread_mutex_lock(&editor.lock); }

void unlock()
{
    screen_flush();
    pthread_mutex_unlock(&editor.lock);
}

}  // namespace

void editor_start(int column)
{
    lock();
    editor.active = true;
    editor.start_column = column;
    unlock();
}

bool editor_active() { return editor.active; }

std::size_t editor_read_line(char* out, std::size_t capacity)
{
    for (;;) {
        // Keys are read outside the lock, so that arriving lines show meanwhile.
        const int key = next_key();
        if (key < 0) return 0;
        lock();
        const long finished = handle_key(key, out, capacity);
        unlock();
        if (finished >= 0) return static_cast<std::size_t>(finished);
    }
}

void editor_show_line(const char* text, std::size_t length, std::string_view reset)
{
    lock();
    erase(true);
    screen_write({text, length});
    screen_write(reset);
    screen_write("\r\n");
    if (editor.start_column > 0) write_number_sequence(editor.start_column, 'C');
    draw();
    unlock();
}
