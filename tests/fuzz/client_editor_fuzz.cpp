// Any bytes, as keys through the client's line editor, typed or pasted: the
// line holds whole characters only, and the cursor is drawn within it.
//
// Input: as the other client targets take it, so that they share a corpus;
// the first byte (the username length there) is not used.
#include "client/line_editor.hpp"
#include "tests/fuzz/check.hpp"
#include "tests/fuzz/utf8_check.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

namespace {

// Each key costs the editor time in the length of the line (it finds
// character boundaries from the line's start, and draws it whole), so the
// keys of a long input cost their square: every input's 4 KiB made the
// target run one input a second. Keys beyond these are left out, and the
// line is checked and drawn after a line's end and at the end, which is
// where a fault shows: drawing it every 80 keys as well cost a tenth of the
// target's inputs a second.
constexpr std::size_t EDITOR_KEYS = 160;

void check_editor(std::string_view keys)
{
    static LineEditor editor;
    static Frame frame;
    keys = keys.substr(0, EDITOR_KEYS);
    editor_start(&editor, 1 + static_cast<int>(keys.size() % 97));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const EditorEvent event = editor_feed(&editor, static_cast<unsigned char>(keys[i]));
        if (event != EditorEvent::line && i + 1 != keys.size()) continue;
        check(valid_utf8(editor_line(editor)));
        if (event == EditorEvent::line) {
            editor_remember_line(&editor);
            editor_finish_line(&editor, &frame);
        }
        frame.length = 0;
        editor_refresh(&editor, &frame);
        check(editor.drawn.cursor.row <= editor.drawn.end.row);
    }
    // Made afresh in place, so that the run frees all it took: a run that
    // ends holding memory is run again under the leak checker, a fifth of
    // the target's time; and assigning a fresh value would move each of the
    // history's thousand strings.
    std::destroy_at(&editor);
    std::construct_at(&editor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    check_editor({reinterpret_cast<const char*>(data + 1), size - 1});
    return 0;
}
