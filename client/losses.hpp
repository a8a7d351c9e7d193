// Lines the system dropped before the client read them, for want of room
// in the socket's receive buffer: from the counts the system gives with
// each datagram, how many were lost before it, and whether while the client
// was stopped. Pure: counts in, counts out.
#pragma once

#include <cstdint>

struct Losses {
    std::uint32_t told;         // the system's count as of the last datagram read
    std::uint32_t at_continue;  // the count when the client last continued after a stop; 0 for never
};

struct Lost {
    std::uint32_t while_stopped;  // dropped by the time the client continued
    std::uint32_t otherwise;      // dropped since, while the client did not read in time
};

// The client continued after a stop (Ctrl-Z, SIGSTOP); the system's count is dropped now.
void losses_continued(Losses* losses, std::uint32_t dropped);

// A datagram came with the system's count `dropped`: the datagrams lost just
// before it, which the system counts in order, the count only growing (and
// wrapping at 2^32).
Lost losses_heard(Losses* losses, std::uint32_t dropped);

// Whether some were dropped by the time the client continued that are not told yet.
bool losses_untold(const Losses& losses);

// The socket holds nothing more to read: what was dropped by the time the
// client continued and is not told yet stood after the last datagram read,
// and is told now rather than with the next one, which may be long in coming.
Lost losses_drained(Losses* losses);
