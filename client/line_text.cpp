#include "client/line_text.hpp"

#include "protocol/text.hpp"

#include <utf8proc.h>

#include <cstring>

namespace {

// The code point at `at`; a byte that starts none counts as one unprintable.
Utf8Character decode(std::string_view text, std::size_t at) { return utf8_decode(text.substr(at)); }

bool printable(utf8proc_int32_t c)
{
    if (c < 0 || bidirectional_control(c)) return false;
    const utf8proc_category_t category = utf8proc_category(c);
    return category != UTF8PROC_CATEGORY_CC && category != UTF8PROC_CATEGORY_CS && category != UTF8PROC_CATEGORY_CN;
}

bool blank(std::string_view text, std::size_t at) { return text[at] == ' ' || text[at] == '\t'; }

bool word_character(std::string_view text, std::size_t at)
{
    const utf8proc_int32_t c = decode(text, at).code_point;
    if (c < 0) return false;
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

// Columns a character takes, and whether it is shown as it is.
struct Shape {
    int width;
    bool shown;
};

// Widths this terminal gave the clusters terminals disagree on, as learned:
// far more distinct ones than a chat shows. Once the table is full, the
// oldest is forgotten for the newest, and asked again if it comes back; the
// asking has a pace of its own, so no line can make the client ask faster.
constexpr std::size_t LEARNED = 256;

struct LearnedWidth {
    char cluster[32];
    std::size_t length;
    int width;
};

struct LearnedWidths {
    LearnedWidth widths[LEARNED];  // a ring, the oldest at next once full
    std::size_t count;
    std::size_t next;
};

LearnedWidths learned;

const LearnedWidth* learned_width(std::string_view cluster)
{
    for (std::size_t i = 0; i < learned.count; ++i) {
        if (std::string_view(learned.widths[i].cluster, learned.widths[i].length) == cluster) return &learned.widths[i];
    }
    return nullptr;
}

Shape shape_of(std::string_view character)
{
    // Most of a chat is printable ASCII: one column, no tables to look in.
    if (character.size() == 1 && character[0] >= ' ' && character[0] < 0x7F) return {1, true};
    const Utf8Character first = decode(character, 0);
    if (!printable(first.code_point)) return {1, false};
    if (const LearnedWidth* known = learned_width(character)) return {known->width, true};
    int width = 0;
    for (std::size_t at = 0; at < character.size();) {
        const Utf8Character d = decode(character, at);
        if (d.code_point >= 0) width += utf8proc_charwidth(d.code_point);
        at += d.size;
    }
    return {width > 2 ? 2 : width, true};
}

// Whether terminals disagree on the width of this character: a cluster of
// several code points joined by a skin tone, a joiner, the emoji
// presentation selector or a flag's pair.
bool disputed(std::string_view character)
{
    std::size_t code_points = 0;
    bool joined = false;
    for (std::size_t at = 0; at < character.size();) {
        const Utf8Character d = decode(character, at);
        const std::int32_t c = d.code_point;
        joined =
            joined || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x200D || c == 0xFE0F || (c >= 0x1F1E6 && c <= 0x1F1FF);
        ++code_points;
        at += d.size;
    }
    return joined && code_points > 1;
}

}  // namespace

int character_width(std::string_view character) { return shape_of(character).width; }

int tab_width(int column, int columns)
{
    if (column >= columns) return TAB_WIDTH;
    const int width = TAB_WIDTH - column % TAB_WIDTH;
    return column + width > columns ? columns - column : width;
}

bool width_uncertain(std::string_view character)
{
    return character.size() <= sizeof learned.widths[0].cluster && learned_width(character) == nullptr &&
           disputed(character);
}

int widest_width(std::string_view character)
{
    if (const LearnedWidth* known = learned_width(character)) return known->width;
    if (!disputed(character)) return character_width(character);
    // Drawn apart, each code point that takes any room takes two at most.
    int width = 0;
    for (std::size_t at = 0; at < character.size();) {
        const Utf8Character d = decode(character, at);
        if (d.code_point >= 0 && utf8proc_charwidth(d.code_point) > 0) width += 2;
        at += d.size;
    }
    return width;
}

void learn_width(std::string_view character, int width)
{
    if (character.size() > sizeof learned.widths[0].cluster) return;
    LearnedWidth& slot = learned.widths[learned.next];
    learned.next = (learned.next + 1) % LEARNED;
    if (learned.count < LEARNED) ++learned.count;
    slot.length = character.copy(slot.cluster, sizeof slot.cluster);
    slot.width = width < 0 ? 0 : width > 8 ? 8 : width;
}

std::string_view first_uncertain(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = next_boundary(text, i);
        if (width_uncertain(text.substr(i, end - i))) return text.substr(i, end - i);
        i = end;
    }
    return {};
}

std::size_t next_boundary(std::string_view text, std::size_t at)
{
    if (at >= text.size()) return text.size();
    // Between two ASCII characters there is always a boundary but inside CR
    // LF; only what follows a character can join it, and what joins is never
    // ASCII.
    const auto ascii = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; };
    if (ascii(at) && text[at] != '\r' && (at + 1 == text.size() || ascii(at + 1))) return at + 1;
    utf8proc_int32_t state = 0;
    Utf8Character d = decode(text, at);
    utf8proc_int32_t previous = d.code_point;
    at += d.size;
    while (at < text.size()) {
        d = decode(text, at);
        if (previous < 0 || d.code_point < 0 || utf8proc_grapheme_break_stateful(previous, d.code_point, &state)) break;
        previous = d.code_point;
        at += d.size;
    }
    return at;
}

std::size_t previous_boundary(std::string_view text, std::size_t at)
{
    // Characters are found from the start, as only a forward scan knows where
    // a cluster of joined code points begins.
    std::size_t start = 0;
    for (std::size_t next = next_boundary(text, 0); next < at; next = next_boundary(text, next)) start = next;
    return at == 0 ? 0 : start;
}

// Back over what is not in a word, then over the word: the start of the
// last run of word characters before at. Found in one walk forward, since
// characters are found from the start; stepping back one character at a
// time would walk the line once per character.
template <typename InWord>
std::size_t start_of_word(std::string_view text, std::size_t at, InWord in_word)
{
    std::size_t start = 0;
    bool previous_in_word = false;
    for (std::size_t i = 0; i < at; i = next_boundary(text, i)) {
        const bool in = in_word(i);
        if (in && !previous_in_word) start = i;
        previous_in_word = in;
    }
    return start;
}

std::size_t word_start(std::string_view text, std::size_t at)
{
    return start_of_word(text, at, [&](std::size_t i) { return word_character(text, i); });
}

std::size_t blank_separated_word_start(std::string_view text, std::size_t at)
{
    return start_of_word(text, at, [&](std::size_t i) { return !blank(text, i); });
}

std::size_t word_end(std::string_view text, std::size_t at)
{
    while (at < text.size() && !word_character(text, at)) at = next_boundary(text, at);
    while (at < text.size() && word_character(text, at)) at = next_boundary(text, at);
    return at;
}

Drawn draw_line(std::string_view text, std::size_t cursor, int start_column, int columns, char* out,
                std::size_t out_size, RowWindow window)
{
    Drawn drawn{0, {0, start_column}, {0, start_column}, false};
    Position at{0, start_column};
    Position written = at;  // just past the last character written
    bool& cut = drawn.cut;
    const auto put = [&](const char* bytes, std::size_t size) {
        if (drawn.length + size > out_size) return;
        std::memcpy(out + drawn.length, bytes, size);
        drawn.length += size;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = next_boundary(text, i);
        const std::string_view character = text.substr(i, end - i);
        int width = 0;
        Shape shape{0, true};
        if (character[0] == '\t') {
            // At the margin a tab goes to the next row first, then to its tab stop there.
            if (at.column >= columns) at = {at.row + 1, 0};
            width = tab_width(at.column, columns);
        } else {
            shape = shape_of(character);
            width = shape.width;
        }
        // Past the margin, or too wide for what is left of the row: the terminal
        // goes on at the start of the next row.
        if (at.column + width > columns || at.column == columns) at = {at.row + 1, 0};
        if (at.row >= window.first + window.rows) {
            cut = true;
            break;
        }
        if (i == cursor) drawn.cursor = at;
        if (at.row >= window.first) {
            if (character[0] == '\t') {
                for (int k = 0; k < width; ++k) put(" ", 1);
            } else if (shape.shown) {
                put(character.data(), character.size());
            } else {
                put("?", 1);
            }
            written = {at.row, at.column + width};
        }
        at.column += width;
        i = end;
    }
    if (!cut && at.column == columns) {
        put("\r\n", 2);
        at = {at.row + 1, 0};
    }
    drawn.end = cut ? written : at;
    if (cursor >= text.size() && !cut) drawn.cursor = at;
    drawn.cursor.row -= window.first;
    drawn.end.row -= window.first;
    return drawn;
}
