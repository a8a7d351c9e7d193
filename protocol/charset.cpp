/*
 * Converts text between UTF-8 and the charset the locale names, in both directions, through a pair
 * of iconv descriptors held in the caller's Charset. charset_from_locale has to run first, since
 * it decides whether the two conversion functions convert or merely copy. Both loop over iconv,
 * stepping past input it rejects: output gets a '?' there, typed input loses the byte. Typed input
 * also carries state from call to call, the unfinished character in partial.
 */
#include "protocol/charset.hpp"

#include "protocol/text.hpp"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace {

bool names_utf8(const char* codeset)
{
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0 || std::strcmp(codeset, "UTF8") == 0;
}

// A terminal of UTF-8 takes the bytes as they are.
std::size_t copied(std::string_view text, char* out, std::size_t out_size)
{
    const std::size_t length = text.size() < out_size ? text.size() : out_size;
    std::memcpy(out, text.data(), length);
    return length;
}

}  // namespace

bool charset_from_locale(Charset* c)
{
    c->converting = false;
    const char* locale = std::setlocale(LC_CTYPE, "");
    // The C and POSIX locales usually report an ASCII codeset; converting to that would turn each
    // accented letter into '?'.
    if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) return false;
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0' || names_utf8(codeset)) return false;
    c->to_terminal = iconv_open(codeset, "UTF-8");
    c->from_terminal = iconv_open("UTF-8", codeset);
    if (c->to_terminal == reinterpret_cast<iconv_t>(-1) || c->from_terminal == reinterpret_cast<iconv_t>(-1))
        return false;
    c->converting = true;
    return true;
}

std::size_t charset_to_terminal(Charset* c, std::string_view text, char* out, std::size_t out_size)
{
    if (!c->converting) return copied(text, out, out_size);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* at = out;
    std::size_t out_left = out_size;
    while (in_left > 0 && out_left > 0) {
        // Success means all input is consumed. On an error iconv leaves in and at where it
        // stopped, so the next pass resumes there; skip is at least 1, so the loop ends.
        if (iconv(c->to_terminal, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) break;
        // A character the charset lacks, or bytes that are not UTF-8: one '?' for each.
        const std::size_t skip = utf8_decode({in, in_left}).size;
        *at++ = '?';
        --out_left;
        in += skip;
        in_left -= skip;
    }
    // Runs before the length is taken, as it may write bytes of its own.
    iconv(c->to_terminal, nullptr, nullptr, &at, &out_left);  // back to the initial shift state
    const std::size_t length = static_cast<std::size_t>(at - out);
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte >= 0x80 && byte <= 0x9F) out[i] = '?';
    }
    return length;
}

std::size_t charset_from_terminal(Charset* c, std::string_view typed, char* out, std::size_t out_size)
{
    if (!c->converting) return copied(typed, out, out_size);
    // With 3 bytes kept, 4101 typed bytes fit; what exceeds the room is not converted.
    char joined[sizeof c->partial + 4096];
    std::size_t joined_length = c->partial_length;
    std::memcpy(joined, c->partial, c->partial_length);
    const std::size_t taken =
        typed.size() < sizeof joined - joined_length ? typed.size() : sizeof joined - joined_length;
    std::memcpy(joined + joined_length, typed.data(), taken);
    joined_length += taken;
    c->partial_length = 0;
    char* in = joined;
    std::size_t in_left = joined_length;
    char* at = out;
    std::size_t out_left = out_size;
    while (in_left > 0 && out_left > 0) {
        if (iconv(c->from_terminal, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1)) break;
        // A two-byte character's first byte alone leaves in_left at 1: it is kept, and joined to
        // its second byte next call.
        if (errno == EINVAL && in_left <= sizeof c->partial) {
            // Cut short: the rest comes with the next bytes.
            std::memcpy(c->partial, in, in_left);
            c->partial_length = in_left;
            break;
        }
        if (errno == E2BIG) break;
        ++in;  // a byte that is no character of the charset is dropped
        --in_left;
    }
    return static_cast<std::size_t>(at - out);
}
