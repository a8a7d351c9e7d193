// Any bytes, as a received datagram through the client's display filter, as
// typed text through its line splitting, and as keys through its line editor.
//
// Input: the first byte chooses the username length; the rest is both the
// received datagram and the typed lines.
#include "client/line_editor.hpp"
#include "client/line_splitter.hpp"
#include "client/wrap.hpp"
#include "protocol/protocol.hpp"
#include "protocol/text.hpp"
#include "tests/fuzz/check.hpp"
#include "tests/harness/terminal_safe.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Independent of the code under test: whether text is whole UTF-8 characters.
bool valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t size = lead < 0x80           ? 1
                                 : (lead >> 5) == 0x6  ? 2
                                 : (lead >> 4) == 0xE  ? 3
                                 : (lead >> 3) == 0x1E ? 4
                                                       : 0;
        if (size == 0 || i + size > text.size()) return false;
        for (std::size_t k = 1; k < size; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += size;
    }
    return true;
}

void check_display(std::string_view datagram)
{
    char buffer[MESSAGE_SIZE] = {};
    datagram.copy(buffer, datagram.size() < sizeof buffer ? datagram.size() : sizeof buffer);
    const std::size_t length = received_text(buffer, sizeof buffer).size();
    check(length < MESSAGE_SIZE);
    filter_for_display(buffer, length);
    check(terminal_safe({buffer, length}, true));
    // Wrapped at a terminal of any width, it stays as safe and within bounds.
    static char wrapped[wrapped_size(MESSAGE_SIZE)];
    const int columns = 1 + static_cast<int>(length % 120);
    const std::size_t wrapped_length = wrap_received({buffer, length}, columns, wrapped, sizeof wrapped);
    check(wrapped_length <= sizeof wrapped);
    std::string rows(wrapped, wrapped_length);  // the row ends are the wrap's own
    for (std::size_t at; (at = rows.find("\r\n")) != std::string::npos;) rows.erase(at, 2);
    check(terminal_safe(rows, true));
}

void check_pieces(std::size_t username_length, std::string_view typed)
{
    static LineSplitter splitter;
    const std::size_t room = chat_text_room(username_length);
    splitter_start(&splitter, room);
    std::string line;
    std::string joined;
    // Each piece as it goes; at a line's end, the pieces make the line.
    const auto send_ready = [&] {
        for (Piece piece = splitter_piece(&splitter); piece.ready; piece = splitter_piece(&splitter)) {
            check(piece.text.size() <= room);
            if (valid_utf8(line)) check(valid_utf8(piece.text));
            joined.append(piece.text);
            const bool last = splitter.line_ended && piece.text.size() == splitter.length;
            splitter_sent(&splitter, piece);
            if (last) {
                check(joined == line);
                line.clear();
                joined.clear();
            }
        }
    };
    for (std::string_view rest = typed; !rest.empty();) {
        const std::size_t taken = splitter_take(&splitter, rest);
        for (const char byte : rest.substr(0, taken)) {
            if (byte != '\n') line += byte;
        }
        rest.remove_prefix(taken);
        send_ready();
    }
    splitter_end_input(&splitter);
    send_ready();
}

// Each key costs the editor time in the length of the line (it finds
// character boundaries from the line's start, and draws it whole), so the
// keys of a long input cost their square: every input's 4 KiB made the
// target run one input a second. Keys beyond these are left out, and the
// line is checked and drawn after a line's end, every few keys and at the
// end, which is where a fault shows.
constexpr std::size_t EDITOR_KEYS = 160;
constexpr std::size_t KEYS_PER_DRAWING = 80;

// Keys of any kind, typed or pasted: the line holds whole, printable
// characters only, and its drawing is safe for a terminal.
void check_editor(std::string_view keys)
{
    static LineEditor editor;
    static Frame frame;
    keys = keys.substr(0, EDITOR_KEYS);
    // Made afresh in place: assigning a fresh value would move each of the
    // history's thousand strings, a sixth of the target's time.
    std::destroy_at(&editor);
    std::construct_at(&editor);
    editor_start(&editor, 1 + static_cast<int>(keys.size() % 97));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const EditorEvent event = editor_feed(&editor, static_cast<unsigned char>(keys[i]));
        if (event != EditorEvent::line && i % KEYS_PER_DRAWING != 0 && i + 1 != keys.size()) continue;
        check(valid_utf8(editor_line(editor)));
        if (event == EditorEvent::line) {
            editor_remember_line(&editor);
            editor_finish_line(&editor, &frame);
        }
        frame.length = 0;
        editor_refresh(&editor, &frame);
        check(editor.drawn.cursor.row <= editor.drawn.end.row);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view rest{reinterpret_cast<const char*>(data + 1), size - 1};
    check_display(rest);
    check_pieces(data[0] % USERNAME_SIZE, rest);
    check_editor(rest);
    return 0;
}
