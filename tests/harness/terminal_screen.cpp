/*
 * Runs a program's output through a libvterm terminal and reads text, cursor and pen back from it.
 * The constructor registers callbacks with the object's own address, so the object must stay where
 * it is; while feed() runs, they add rows pushed off the top to scrolled and sequences libvterm
 * does not know to unknown. Rows still on the screen are stored nowhere else: lines() reads them
 * afresh and puts them after the scrolled ones.
 */
#include "tests/harness/terminal_screen.hpp"

#include <vterm.h>

#include <string>

namespace {

// The value picks the length, 6 bits to each byte after the first: U+00E9 is below 0x800 and gives
// 0xC3 (0xC0 | 3), then 0xA9 (0x80 | 0x29).
void append_utf8(std::string* out, std::uint32_t c)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cells_text(const VTermScreenCell* cells, int count)
{
    std::string text;
    // A double-width character takes two cells, and the step skips the second, which holds no text
    // of its own. A width of 0 counts as 1, or the loop would never end.
    for (int i = 0; i<count; i += cells[i].width> 0 ? cells[i].width : 1) {
        if (cells[i].chars[0] == 0) {
            text += ' ';
            continue;
        }
        // A cell holds its base character first, then any combining ones, up to a zero or the end
        // of the array.
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cells[i].chars[k] != 0; ++k)
            append_utf8(&text, cells[i].chars[k]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int on_scrolled(int columns, const VTermScreenCell* cells, void* user)
{
    static_cast<TerminalScreen*>(user)->scrolled.push_back(cells_text(cells, columns));
    return 1;
}

int on_unknown_csi(const char* leader, const long arguments[], int count, const char*, char command, void* user)
{
    auto* screen = static_cast<TerminalScreen*>(user);
    // An argument carries a flag bit beside its number, which CSI_ARG strips before the
    // comparison.
    const bool paste_mode = leader != nullptr && leader[0] == '?' && count == 1 && CSI_ARG(arguments[0]) == 2004;
    if (paste_mode && (command == 'h' || command == 'l')) {
        screen->bracketed_paste = command == 'h';
        return 1;
    }
    // The arguments are left out: an unknown CSI > 5 u is recorded as "CSI >u ".
    screen->unknown += std::string("CSI ") + (leader != nullptr ? leader : "") + command + " ";
    return 1;
}

int on_unknown_control(unsigned char control, void* user)
{
    static_cast<TerminalScreen*>(user)->unknown += "control " + std::to_string(control) + " ";
    return 1;
}

int on_unknown_escape(const char* bytes, std::size_t length, void* user)
{
    static_cast<TerminalScreen*>(user)->unknown += "ESC " + std::string(bytes, length) + " ";
    return 1;
}

int on_unknown_string(const char* command, std::size_t length, void* user)
{
    static_cast<TerminalScreen*>(user)->unknown += "string " + std::string(command, length) + " ";
    return 1;
}

// The entries go by position: the seventh takes a row leaving the top. The last, which would hand
// rows back, stays null, so a taller screen takes nothing out of scrolled.
const VTermScreenCallbacks SCREEN_CALLBACKS = {nullptr, nullptr, nullptr,     nullptr,
                                               nullptr, nullptr, on_scrolled, nullptr};
const VTermParserCallbacks FALLBACKS = {
    nullptr, on_unknown_control, on_unknown_escape, on_unknown_csi, on_unknown_string, on_unknown_string, nullptr};

}  // namespace

// The screen is obtained from the terminal, so terminal must stay declared before screen: members
// are initialised in that order.
TerminalScreen::TerminalScreen(int rows, int columns, bool utf8)
    : terminal(vterm_new(rows, columns)), screen(vterm_obtain_screen(terminal)), rows(rows), columns(columns)
{
    vterm_set_utf8(terminal, utf8 ? 1 : 0);
    vterm_screen_set_callbacks(screen, &SCREEN_CALLBACKS, this);
    vterm_screen_set_unrecognised_fallbacks(screen, &FALLBACKS, this);
    // libvterm wants a reset before the screen is used; 1 asks for a full one.
    vterm_screen_reset(screen, 1);
}

// The screen belongs to the terminal and is freed with it.
TerminalScreen::~TerminalScreen() { vterm_free(terminal); }

void TerminalScreen::feed(std::string_view bytes)
{
    // The terminal model keeps the paste mode to itself; the client sets it whole in one write.
    const std::size_t on = bytes.rfind("\033[?2004h");
    const std::size_t off = bytes.rfind("\033[?2004l");
    if (on != std::string_view::npos || off != std::string_view::npos) {
        // The later of the two sequences wins: with "on" at 0 and "off" at 20 the mode ends off.
        // Bytes with neither leave it as it was.
        bracketed_paste = off == std::string_view::npos || (on != std::string_view::npos && on > off);
    }
    vterm_input_write(terminal, bytes.data(), bytes.size());
    char reply[256];
    // Answers wait inside the terminal until read, so they are collected after the write, 256
    // bytes at a time until none is left.
    for (std::size_t n; (n = vterm_output_read(terminal, reply, sizeof reply)) > 0;) replies.append(reply, n);
}

void TerminalScreen::resize(int new_rows, int new_columns)
{
    rows = new_rows;
    columns = new_columns;
    // The stored sizes must follow the terminal's, since row_text() and lines() count by them. A
    // smaller height may push rows into scrolled during this call.
    vterm_set_size(terminal, rows, columns);
}

std::string TerminalScreen::row_text(int row) const
{
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cells[static_cast<std::size_t>(column)]);
    }
    return cells_text(cells.data(), columns);
}

std::vector<std::string> TerminalScreen::lines() const
{
    std::vector<std::string> all = scrolled;
    for (int row = 0; row < rows; ++row) all.push_back(row_text(row));
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all;
}

int TerminalScreen::cursor_row() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
    return position.row;
}

int TerminalScreen::cursor_column() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
    return position.col;
}

// Reads the pen the next character would be drawn with, not the cells, so a colour left on shows
// even when nothing was written after it. Foreground and bold decide.
bool TerminalScreen::pen_is_default() const
{
    VTermState* state = vterm_obtain_state(terminal);
    VTermValue foreground{};
    VTermValue bold{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    return VTERM_COLOR_IS_DEFAULT_FG(&foreground.color) && bold.boolean == 0;
}
