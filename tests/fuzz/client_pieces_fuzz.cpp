// Any bytes, as typed text through the client's line splitting: each piece
// fits a datagram, ends on a character boundary, and the pieces of a line
// make the line.
//
// Input: the first byte chooses the username length; the rest is the typed
// lines.
#include "client/line_splitter.hpp"
#include "protocol/protocol.hpp"
#include "tests/fuzz/check.hpp"
#include "tests/fuzz/utf8_check.hpp"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view typed{reinterpret_cast<const char*>(data + 1), size - 1};
    static LineSplitter splitter;
    const std::size_t room = chat_text_room(data[0] % USERNAME_SIZE);
    splitter_start(&splitter, room);
    std::string line;
    std::string joined;
    // Each piece as it goes; at a line's end, the pieces make the line.
    const auto send_ready = [&] {
        for (Piece piece = splitter_piece(&splitter); piece.ready; piece = splitter_piece(&splitter)) {
            check(piece.text.size() <= room);
            if (valid_utf8(line)) check(valid_utf8(piece.text));
            // No piece after a line's first asks the server: none starts with a single '/'.
            if (splitter.continued) check(piece.text.substr(0, 1) != "/" || piece.text.substr(0, 2) == "//");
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
    return 0;
}
