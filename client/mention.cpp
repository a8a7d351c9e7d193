/*
 * Copies a received line while putting highlight codes around whole-word matches of a name, and
 * limits how often the bell rings. The head of the line goes out untouched; from the message on,
 * one scan passes a colour sequence through, wraps a match, or copies a single byte. The word
 * boundary on the left is carried from step to step in a flag.
 */
#include "client/mention.hpp"

#include "protocol/protocol.hpp"
#include "protocol/text.hpp"

#include <cstring>

namespace {

// A byte that belongs to a word: an ASCII letter or digit, '_', or any byte
// of a character beyond ASCII (a letter, as often as not).
bool word_byte(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte >= 0x80;
}

char lower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

// Reads name.size() bytes of text, so the caller must first check that as many remain.
bool same_word(std::string_view text, std::string_view name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower(text[i]) != lower(name[i])) return false;
    }
    return true;
}

}  // namespace

std::size_t mark_mentions(std::string_view line, std::size_t message, std::string_view name, char* out, bool* mentioned)
{
    std::size_t length = 0;
    const auto copy = [&](std::string_view piece) {
        std::memcpy(out + length, piece.data(), piece.size());
        length += piece.size();
    };
    std::size_t marked = 0;
    // Without a message or a name, i starts at the end: the whole line is copied and the loop does
    // not run.
    std::size_t i = message == 0 || name.empty() ? line.size() : message;
    copy(line.substr(0, i));
    bool after_word = false;  // colour sequences between take no part in words
    while (i < line.size()) {
        const std::size_t colour = line[i] == '\033' ? sgr_length(line.substr(i)) : 0;
        if (colour > 0) {
            copy(line.substr(i, colour));
            i += colour;
            continue;
        }
        const std::size_t end = i + name.size();
        // For the name alice, the m of "malice" has set after_word, and the s of "alices" fails
        // the test of the byte after. The cap on marked keeps the output within marked_size.
        if (!after_word && marked < MENTIONS_MARKED && end <= line.size() && same_word(line.substr(i), name) &&
            (end == line.size() || !word_byte(static_cast<unsigned char>(line[end])))) {
            copy(MENTION_ON);
            copy(line.substr(i, name.size()));
            copy(MENTION_OFF);
            ++marked;
            i = end;
            after_word = true;
            continue;
        }
        after_word = word_byte(static_cast<unsigned char>(line[i]));
        out[length++] = line[i++];
    }
    *mentioned = marked > 0;
    return length;
}

bool bell_due(DueBucket* rung, std::int64_t now_ns) { return bucket_take(rung, once_in(BELL_INTERVAL_NS), now_ns); }
