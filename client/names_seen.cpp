/*
 * Collects names from the texts a server sends and finds those that begin with a typed prefix.
 * Each text is tried as a list of participants, a join, a leave and then a relayed line, and a
 * name found goes through one filter into a fixed-size book. Once the book is full, a new name
 * replaces the one that was added first.
 */
#include "client/names_seen.hpp"

#include "protocol/answers.hpp"

#include <cstring>

namespace {

char lower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

bool starts_with_folded(std::string_view name, std::string_view prefix)
{
    if (prefix.size() > name.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(name[i]) != lower(prefix[i])) return false;
    }
    return true;
}

bool ends_with(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The sender of a relayed line of either form, an action's too, or an empty view.
std::string_view sender_of(std::string_view line)
{
    // A text of neither form has no message start, and so no sender.
    if (message_start(line) == 0) return {};
    for (const LineForm* form : {&STYLED_LINE, &PLAIN_LINE}) {
        if (line.substr(0, form->before_name.size()) != form->before_name) continue;
        const std::size_t end = line.find(form->before_time, form->before_name.size());
        if (end == std::string_view::npos) continue;
        const std::string_view name = line.substr(form->before_name.size(), end - form->before_name.size());
        return action_name(name) ? name.substr(ACTION_MARK.size()) : name;
    }
    return {};
}

}  // namespace

void name_seen(NameBook* book, std::string_view name)
{
    if (name.empty() || name.size() >= USERNAME_SIZE) return;
    // A name goes into the typed line: one with a control byte (from a server
    // of another make) is none.
    for (const char byte : name) {
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f) return;
    }
    // A name already held keeps its slot, so being seen again does not delay its replacement.
    for (std::size_t i = 0; i < book->count; ++i) {
        if (std::string_view{book->names[i], book->lengths[i]} == name) return;
    }
    const std::size_t slot = book->count < NAMES_SEEN ? book->count++ : book->next;
    // While the book fills, next stays at 0, the oldest entry; once it is full, each replacement
    // moves next on to the entry that is then oldest.
    if (book->count == NAMES_SEEN && slot == book->next) book->next = (book->next + 1) % NAMES_SEEN;
    book->lengths[slot] = name.copy(book->names[slot], USERNAME_SIZE - 1);
}

void names_in_text(NameBook* book, std::string_view text)
{
    if (text.substr(0, WHO_PREFIX.size()) == WHO_PREFIX) {
        std::string_view names = text.substr(WHO_PREFIX.size());
        // The last answer closes with its count, the others with a comma.
        if (ends_with(names, ",")) {
            names.remove_suffix(1);
        } else if (const std::size_t count = names.rfind(" ("); count != std::string_view::npos) {
            // The last " (" is the cut, so "alice, bob (x) (2)" still yields the name "bob (x)".
            names = names.substr(0, count);
        }
        // An empty list still makes one pass, whose empty name name_seen turns away.
        for (std::size_t at = 0; at <= names.size();) {
            const std::size_t comma = names.find(", ", at);
            const std::size_t end = comma == std::string_view::npos ? names.size() : comma;
            name_seen(book, names.substr(at, end - at));
            if (comma == std::string_view::npos) break;
            at = comma + 2;
        }
        return;
    }
    // An ending of " more are here" follows a number of people, not a name, so such a text is not
    // taken as a join.
    if (text.substr(0, 4) == "[+] " && ends_with(text, JOINED_SUFFIX) && !ends_with(text, " more are here")) {
        name_seen(book, text.substr(4, text.size() - 4 - JOINED_SUFFIX.size()));
        return;
    }
    // What follows "someone at " is not a name, so nothing is taken from it here.
    if (text.substr(0, 4) == "[-] " && text.substr(0, 15) != "[-] someone at ") {
        if (const std::size_t left = text.find(LEFT_SUFFIX); left != std::string_view::npos) {
            name_seen(book, text.substr(4, left - 4));
        }
        return;
    }
    if (!is_server_answer(text)) name_seen(book, sender_of(text));
}

// Returns how many names match, which can exceed most; only the first most are written to out.
// They are views into the book, so a later name_seen that reuses a slot changes what they show.
std::size_t names_starting(const NameBook& book, std::string_view prefix, std::string_view* out, std::size_t most)
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < book.count; ++i) {
        const std::string_view name{book.names[i], book.lengths[i]};
        // A name as long as the prefix is already typed in full and leaves nothing to complete.
        if (!starts_with_folded(name, prefix) || name.size() == prefix.size()) continue;
        if (found < most) out[found] = name;
        ++found;
    }
    return found;
}
