// The answer to /who: the names the table holds, in as many answers as they
// need, each at most one datagram: "[+] here: alice, bob," then
// "[+] here: carol (3)", the count closing the last.
#pragma once

#include "server/client_table.hpp"

#include <cstddef>

// Writes into out (capacity bytes, at least 128) the text of the next answer,
// with the names of table's slots from *from on, and moves *from past the
// slots it holds: count when it was the last. Returns its length.
std::size_t compose_who(const ClientRecord* table, std::size_t count, std::size_t* from, char* out,
                        std::size_t capacity);
