/*
 * One clock value holds the pace: each send moves it on, and idle time earns no credit beyond the
 * burst.
 */
#include "client/pacer.hpp"

std::int64_t pacer_next_ns(const Pacer& pacer, std::int64_t now_ns)
{
    const std::int64_t due = pacer.due_ns > now_ns ? pacer.due_ns : now_ns;
    // After 32 sends at once due is 64 ms ahead; less 31 intervals of 2 ms, the next waits 2 ms.
    const std::int64_t release = due - (PACE_BURST - 1) * PACE_INTERVAL_NS;
    return release > now_ns ? release : now_ns;
}

void pacer_sent(Pacer* pacer, std::int64_t now_ns)
{
    pacer->due_ns = (pacer->due_ns > now_ns ? pacer->due_ns : now_ns) + PACE_INTERVAL_NS;
}
