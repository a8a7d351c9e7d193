// Any bytes, as a received datagram through the client's display filter and
// as typed text through its line splitting.
//
// Input: the first byte chooses the username length; the rest is both the
// received datagram and the typed lines.
#include "client/line_splitter.hpp"
#include "protocol/protocol.hpp"
#include "protocol/text.hpp"
#include "tests/fuzz/check.hpp"
#include "tests/harness/terminal_safe.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Independent of the code under test: whether text is whole UTF-8 characters.
bool valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the character's length: 0xE2 shifted right by 4 is 0xE,
        // so three bytes. A continuation byte such as 0x80 matches no pattern and gives 0, which
        // is refused.
        const std::size_t size = lead < 0x80           ? 1
                                 : (lead >> 5) == 0x6  ? 2
                                 : (lead >> 4) == 0xE  ? 3
                                 : (lead >> 3) == 0x1E ? 4
                                                       : 0;
        // Checked before the loop below reads ahead, so that a character cut off at the end is
        // refused and not read past.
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
    // Even a datagram that fills the buffer without a NUL byte has to come out shorter than the
    // buffer.
    const std::size_t length = received_text(buffer, sizeof buffer).size();
    check(length < MESSAGE_SIZE);
    filter_for_display(buffer, length);
    check(terminal_safe({buffer, length}, true));
}

void check_pieces(std::size_t username_length, std::string_view typed)
{
    // Static, so it outlives one input; splitter_start has to set this input's room before any
    // byte is added.
    static LineSplitter splitter;
    const std::size_t room = chat_text_room(username_length);
    splitter_start(&splitter, room);
    std::string line;
    std::string joined;
    const auto check_piece = [&](std::string_view piece) {
        check(piece.size() <= room);
        // A line that is not valid UTF-8 has no character boundaries to keep, so its pieces are
        // held to their size and to joining up again.
        if (valid_utf8(line)) check(valid_utf8(piece));
        joined.append(piece);
    };
    for (const char byte : typed) {
        if (byte == '\n') {
            // The rest is what no earlier piece carried. It has to be read before
            // splitter_next_line moves on, and may be empty.
            check_piece(splitter_rest(&splitter));
            check(joined == line);
            splitter_next_line(&splitter);
            line.clear();
            joined.clear();
            continue;
        }
        line += byte;
        // Above 0, this many bytes at the start of splitter.text are ready to go; they are checked
        // before splitter_sent takes them as gone.
        const std::size_t piece = splitter_add(&splitter, byte);
        if (piece > 0) {
            check_piece({splitter.text, piece});
            splitter_sent(&splitter, piece);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no username length, and size - 1 would wrap round to a huge
    // length.
    if (size == 0) return 0;
    const std::string_view rest{reinterpret_cast<const char*>(data + 1), size - 1};
    check_display(rest);
    // The remainder keeps the length from 0 to USERNAME_SIZE - 1, which leaves a byte for the
    // terminating NUL.
    check_pieces(data[0] % USERNAME_SIZE, rest);
    return 0;
}
