/*
 * Puts numbered lines in order with three marks: seen, what is settled; known, what the server has
 * sent; settle_to, below which missing lines are given up. Arrivals and server reports move known
 * and settle_to, and reading_next moves seen up to them, giving held lines and losses in turn.
 * After each change it must be called until it gives none.
 */
#include "client/reading.hpp"

#include <cstdio>

namespace {

// Indexes 512 apart share a slot, so a held flag speaks for i only inside the window; the first
// test also keeps the unsigned difference from wrapping.
bool is_held(const Reading& r, std::uint64_t i)
{
    return i >= r.seen && i - r.seen < HELD_LINES && r.held[i % HELD_LINES].held;
}

// The first index from `from` up to `to` that is held, or `to`.
std::uint64_t missing_to(const Reading& r, std::uint64_t from, std::uint64_t to)
{
    std::uint64_t i = from;
    while (i < to && i - r.seen < HELD_LINES && !is_held(r, i)) ++i;
    // Past the window nothing is held, so all up to `to` is missing.
    return i - r.seen < HELD_LINES ? i : to;
}

// The server sent at least `known` lines, of which those from the known up
// to missing_to did not come: a gap opens when none was open, and lines
// neither seen nor asked for yet are asked for at once.
void raise_known(Reading* r, std::uint64_t missing_to, std::uint64_t known, std::int64_t now_ns)
{
    if (known <= r->known) return;
    // The gap's second runs from its first missing line: one that opens while another is open does
    // not extend the wait.
    if (r->seen == r->known) r->gap_since = now_ns;
    if (missing_to > r->known) r->ask_at = now_ns;
    r->known = known;
}

}  // namespace

Arrival reading_arrived(Reading* r, std::uint64_t previous, std::string_view text, std::int64_t now_ns)
{
    if (previous < r->seen || is_held(*r, previous)) return Arrival::duplicate;
    // Before the test for beyond, so that a line too far ahead still counts as known and is asked
    // for. With seen at 100, index 611 is held and 612 is beyond.
    raise_known(r, previous, previous + 1, now_ns);
    if (previous == r->seen) {
        ++r->seen;
        return Arrival::show;
    }
    if (previous - r->seen >= HELD_LINES) return Arrival::beyond;
    HeldLine& line = r->held[previous % HELD_LINES];
    line.length = text.copy(line.text, MESSAGE_SIZE);
    line.held = true;
    return Arrival::hold;
}

void reading_newest(Reading* r, std::uint64_t sent, std::int64_t now_ns) { raise_known(r, sent, sent, now_ns); }

void reading_gone(Reading* r, std::uint64_t count)
{
    // The store gives up its oldest first, so the gone are the first missing.
    std::uint64_t i = r->settle_to > r->seen ? r->settle_to : r->seen;
    // With seen 5, known 10, 7 held and a count of 3, this passes 5 and 6, skips 7 and ends after
    // 8: settle_to is 9.
    while (count > 0 && i < r->known) {
        const std::uint64_t end = missing_to(*r, i, r->known);
        const std::uint64_t run = end - i < count ? end - i : count;
        count -= run;
        i += run;
        while (i < r->known && is_held(*r, i)) ++i;
    }
    if (i > r->settle_to) {
        r->settle_to = i;
        r->why = LostWhy::gone;
    }
}

void reading_restart(Reading* r)
{
    r->settle_to = r->known;
    r->why = LostWhy::restarted;
    r->fresh_after = true;
}

ReadingOut reading_next(Reading* r, std::int64_t now_ns)
{
    for (;;) {
        if (is_held(*r, r->seen)) {
            HeldLine& line = r->held[r->seen++ % HELD_LINES];
            line.held = false;
            return {ReadingShow::line, {line.text, line.length}, 0, r->why};
        }
        if (r->seen < r->settle_to) {
            const std::uint64_t end = missing_to(*r, r->seen, r->settle_to);
            const std::uint64_t lost = end - r->seen;
            r->seen = end;
            return {ReadingShow::lost, {}, lost, r->why};
        }
        // Only once the old session is given out: until this reset, the new session's low indexes
        // would be dropped as duplicates.
        if (r->fresh_after) {
            r->seen = r->known = r->settle_to = 0;
            r->fresh_after = false;
        }
        if (r->seen < r->known && now_ns >= r->gap_since + GAP_WAIT_NS) {
            r->settle_to = r->known;
            r->why = LostWhy::waited;
            continue;
        }
        return {ReadingShow::none, {}, 0, r->why};
    }
}

bool reading_ask(Reading* r, std::int64_t now_ns, std::uint64_t* from, std::uint64_t* to)
{
    // No ask goes while losses are still to be given out, or once the gap's second is over. The
    // range may span held lines: with 5, 6 and 8 missing it is [5, 9), and a repeated 7 is dropped
    // as a duplicate.
    if (r->seen >= r->known || r->seen < r->settle_to || now_ns < r->ask_at || now_ns >= r->gap_since + GAP_WAIT_NS) {
        return false;
    }
    *from = r->seen;
    *to = r->known;
    while (*to > *from && is_held(*r, *to - 1)) --*to;
    r->ask_at = now_ns + ASK_AGAIN_NS;
    return true;
}

std::int64_t reading_next_event_ns(const Reading& r)
{
    if (r.seen >= r.known) return INT64_MAX;
    const std::int64_t over = r.gap_since + GAP_WAIT_NS;
    return r.ask_at < over ? r.ask_at : over;
}

std::size_t reading_lost_notice(std::uint64_t lost, LostWhy why, char* out, std::size_t size)
{
    const char* reason = "";
    switch (why) {
        case LostWhy::waited:
            break;
        case LostWhy::gone:
            reason = lost == 1 ? ": the server no longer holds it" : ": the server no longer holds them";
            break;
        case LostWhy::restarted:
            reason = ": the server restarted";
            break;
    }
    const int n = std::snprintf(out, size, "[-] %llu %s lost%s", static_cast<unsigned long long>(lost),
                                lost == 1 ? "line" : "lines", reason);
    // snprintf returns the full length even when it cut the text, so the result is limited to what
    // was written; size must be at least 1.
    return n < 0 ? 0 : static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}
