// The names the client has seen since it started, for Tab to complete: the
// senders of relayed lines, the server's notices of who comes and goes, and
// its answers to /who. Pure: texts in, names out.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <string_view>

// Names kept at most; beyond that the oldest seen gives way. Twice a full
// table (64 participants): everyone here and as many who came and went
// before, in some 7 KiB.
inline constexpr std::size_t NAMES_SEEN = 128;

struct NameBook {
    char names[NAMES_SEEN][USERNAME_SIZE];
    std::size_t lengths[NAMES_SEEN];
    std::size_t count;
    std::size_t next;  // where the next new name goes once the book is full
};

// Notes a name, once; an empty one, one too long for a login, or one with a
// control byte, is none.
void name_seen(NameBook* book, std::string_view name);

// Notes the names a text from the server holds: a relayed line's sender,
// "[+] NAME is here", "[-] NAME has left (...)" and "[+] here: A, B (N)".
void names_in_text(NameBook* book, std::string_view text);

// The names that start with prefix (ASCII letters in either case), in the
// order seen, at most `most` into out. Returns how many there are in all.
std::size_t names_starting(const NameBook& book, std::string_view prefix, std::string_view* out, std::size_t most);
