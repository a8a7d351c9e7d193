/*
 * Compares a descriptor's device and inode with JOURNAL_STREAM to choose the prefix of error
 * lines.
 */
#include "startup/journal.hpp"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

bool is_journal_stream(int fd)
{
    const char* named = std::getenv("JOURNAL_STREAM");
    if (named == nullptr) return false;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    char end = '\0';
    // The %c matches only trailing text: "8:123" gives 2, but "8:123x" gives 3 and is refused.
    if (std::sscanf(named, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &end) != 2) return false;
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    return static_cast<std::uintmax_t>(status.st_dev) == device && static_cast<std::uintmax_t>(status.st_ino) == inode;
}

const char* error_priority_prefix()
{
    // Looked up once, at the first call; later calls reuse the answer.
    static const bool journal = is_journal_stream(2);
    return journal ? "<3>" : "";
}
