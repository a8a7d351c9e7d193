/*
 * Picks a palette colour from a hash of a name's bytes and writes it over the green that opens a
 * styled relayed line. The line keeps its length, so offsets into it, such as the message's start,
 * stay valid.
 */
#include "client/name_colour.hpp"

#include "protocol/answers.hpp"
#include "protocol/protocol.hpp"

#include <cstring>

namespace {

// FNV-1a: small, and the same on every host.
std::uint32_t name_hash(std::string_view name)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : name) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed, and
        // the hash would differ between hosts.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

constexpr std::string_view GREEN = SGR_GREEN;
static_assert(NAME_PALETTE[0].size() == GREEN.size(), "a palette colour takes the green's place");

}  // namespace

std::string_view name_colour(std::string_view name)
{
    return NAME_PALETTE[name_hash(name) % (sizeof NAME_PALETTE / sizeof NAME_PALETTE[0])];
}

void colour_sender(char* line, std::size_t length, std::size_t message)
{
    const std::string_view text{line, length};
    if (message == 0 || text.substr(0, GREEN.size()) != GREEN) return;
    const std::size_t name_end = text.find(STYLED_LINE.before_time, GREEN.size());
    if (name_end == std::string_view::npos) return;
    // An action's sender keeps the colour of the sender's lines.
    std::string_view name = text.substr(GREEN.size(), name_end - GREEN.size());
    // Hashing the name without the mark gives "* alice" the same colour as "alice".
    if (action_name(name)) name.remove_prefix(ACTION_MARK.size());
    const std::string_view colour = name_colour(name);
    std::memcpy(line, colour.data(), colour.size());
}
