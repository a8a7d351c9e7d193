/*
 * Writes the names of the occupied slots as a run of answers, with *from carrying the place from
 * one call to the next. An answer that leaves names over ends in a comma, and the last ends in the
 * count.
 */
#include "server/who.hpp"

#include "protocol/text.hpp"

#include <cstdio>
#include <string_view>

namespace {

// Room kept for the closing count: " (64)".
constexpr std::size_t COUNT_ROOM = 8;

}  // namespace

std::size_t compose_who(const ClientRecord* table, std::size_t count, std::size_t* from, char* out,
                        std::size_t capacity)
{
    std::size_t held = 0;
    // Counted over the whole table, not from *from on, as the closing count covers the names of
    // earlier answers too. With no slot taken, the text is the prefix and " (0)".
    for (std::size_t i = 0; i < count; ++i) held += is_free(table[i]) ? 0 : 1;
    std::size_t length = WHO_PREFIX.copy(out, WHO_PREFIX.size());
    bool first = true;
    std::size_t i = *from;
    for (; i < count; ++i) {
        if (is_free(table[i])) continue;
        const std::string_view separator = first ? "" : ", ";
        // A name longer than any answer has room for is cut to fit alone.
        std::string_view name = table[i].name;
        const std::size_t alone = capacity - WHO_PREFIX.size() - COUNT_ROOM - 1;
        if (name.size() > alone) name = name.substr(0, utf8_cut(name, alone));
        if (length + separator.size() + name.size() + 1 + COUNT_ROOM + 1 > capacity) break;
        length += separator.copy(out + length, separator.size());
        length += name.copy(out + length, name.size());
        first = false;
    }
    *from = i;
    bool last = true;
    // Free slots after the stop call for no further answer.
    for (std::size_t rest = i; rest < count; ++rest) last = last && is_free(table[rest]);
    if (!last) {
        // No terminator follows the comma: only the returned length bounds this text.
        out[length++] = ',';
        return length;
    }
    *from = count;
    const int n = std::snprintf(out + length, capacity - length, " (%zu)", held);
    return length + printed(out + length, capacity - length, n).size();
}
