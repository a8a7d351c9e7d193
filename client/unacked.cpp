/*
 * Moves lines through a fixed ring from keeping to sending to forgetting, on times the caller
 * passes in. Positions counted from the oldest line steer it: `to_send` is how far the current
 * pass has got, `sent` the furthest any pass got under the present numbering, `told` how many the
 * user heard about. unacked_to_send only offers a line, and offers the same one until unacked_sent
 * records it. Acknowledging and letting go both end in forget, which shifts these positions
 * together.
 */
#include "client/unacked.hpp"

namespace {

UnackedLine& kept(Unacked* u, std::size_t i) { return u->lines[(u->head + i) % UNACKED_LINES]; }
const UnackedLine& kept(const Unacked& u, std::size_t i) { return u.lines[(u.head + i) % UNACKED_LINES]; }

// Every kept line goes again under a number it has not gone with.
void send_all_afresh(Unacked* u)
{
    for (std::size_t i = 0; i < u->count; ++i) kept(u, i).sends = 0;
    u->to_send = u->sent = 0;
}

// A round trip measured, as QUIC's loss recovery keeps it.
void measure(Unacked* u, std::int64_t sample)
{
    if (!u->measured) {
        u->smoothed_ns = sample;
        u->variance_ns = sample / 2;
        u->measured = true;
        return;
    }
    // Taken against the old average, so before it is updated. After a first sample of 8 ms
    // (variance 4), one of 16 ms gives variance (12 + 8) / 4 = 5 and average (56 + 16) / 8 = 9: a
    // timeout of 29 ms.
    const std::int64_t deviation = u->smoothed_ns > sample ? u->smoothed_ns - sample : sample - u->smoothed_ns;
    u->variance_ns = (3 * u->variance_ns + deviation) / 4;
    u->smoothed_ns = (7 * u->smoothed_ns + sample) / 8;
}

// The oldest `taken` lines, which went, are taken by the server.
void forget(Unacked* u, std::size_t taken)
{
    // Head and `acked` advance together, so the lines left keep their numbers. Callers keep
    // `taken` within `sent`, or the subtraction below would wrap.
    u->head = (u->head + taken) % UNACKED_LINES;
    u->count -= taken;
    u->acked += taken;
    // A repeat pass may have got less far than the acknowledgement: at 2 with 3 taken, it restarts
    // at 0.
    u->to_send = u->to_send > taken ? u->to_send - taken : 0;
    u->sent -= taken;
    u->told = u->told > taken ? u->told - taken : 0;
}

}  // namespace

std::uint64_t unacked_add(Unacked* u, std::string_view text, std::int64_t now_ns)
{
    if (u->count == UNACKED_LINES) {
        u->head = (u->head + 1) % UNACKED_LINES;
        --u->count;
        ++u->given_up;
        if (u->told > 0) --u->told;
        // With `sent` at 0, acknowledgements take nothing until lines go under their new numbers.
        send_all_afresh(u);
    }
    UnackedLine& line = kept(u, u->count++);
    line.length = text.copy(line.text, MESSAGE_SIZE);
    line.kept_ns = now_ns;
    line.sends = 0;
    return u->acked + u->count;
}

void unacked_measured(Unacked* u, std::int64_t round_trip_ns) { measure(u, round_trip_ns); }

std::int64_t unacked_timeout_ns(const Unacked& u)
{
    std::int64_t timeout = FIRST_TIMEOUT_NS;
    if (u.measured) {
        timeout = u.smoothed_ns + 4 * u.variance_ns;
        if (timeout < LEAST_TIMEOUT_NS) timeout = LEAST_TIMEOUT_NS;
    }
    for (int i = 0; i < u.expiries && timeout < MOST_TIMEOUT_NS; ++i) timeout *= 2;
    return timeout < MOST_TIMEOUT_NS ? timeout : MOST_TIMEOUT_NS;
}

const UnackedLine* unacked_to_send(Unacked* u, std::int64_t now_ns, std::uint64_t* number)
{
    if (u->count == 0) return nullptr;
    if (u->to_send == u->count) {
        if (now_ns < u->last_sent_ns + unacked_timeout_ns(*u)) return nullptr;
        u->to_send = 0;
        // Unmeasured, 250 ms reaches the 4 s cap after four expiries, and the count stops there.
        if (unacked_timeout_ns(*u) < MOST_TIMEOUT_NS) ++u->expiries;
    }
    *number = u->acked + 1 + u->to_send;
    return &kept(u, u->to_send);
}

void unacked_sent(Unacked* u, std::int64_t now_ns)
{
    UnackedLine& line = kept(u, u->to_send++);
    ++line.sends;
    line.sent_ns = now_ns;
    if (u->to_send > u->sent) u->sent = u->to_send;
    u->last_sent_ns = now_ns;
}

void unacked_acked(Unacked* u, std::uint64_t acked, std::int64_t now_ns)
{
    if (acked <= u->acked) return;
    // Never beyond what went: the server cannot have taken more.
    const std::size_t taken = acked - u->acked < u->sent ? static_cast<std::size_t>(acked - u->acked) : u->sent;
    if (taken == 0) return;
    const UnackedLine& newest = kept(u, taken - 1);
    // After several sends, nothing tells which one was answered.
    if (newest.sends == 1) measure(u, now_ns - newest.sent_ns);
    forget(u, taken);
    u->expiries = 0;
}

void unacked_let_go(Unacked* u, std::int64_t kept_before_ns)
{
    std::size_t taken = 0;
    while (taken < u->sent && kept(*u, taken).kept_ns < kept_before_ns) ++taken;
    forget(u, taken);
}

void unacked_new_session(Unacked* u)
{
    u->acked = 0;
    u->expiries = 0;
    send_all_afresh(u);
}

const UnackedLine* unacked_to_tell(Unacked* u, std::int64_t now_ns)
{
    // The first test also covers an empty ring.
    if (u->told == u->count || now_ns < kept(*u, u->told).kept_ns + TELL_NS) return nullptr;
    return &kept(u, u->told++);
}

std::uint64_t unacked_given_up(Unacked* u)
{
    const std::uint64_t given_up = u->given_up;
    u->given_up = 0;
    return given_up;
}

std::int64_t unacked_next_event_ns(const Unacked& u)
{
    if (u.count == 0) return INT64_MAX;
    // A time already past, so the caller does not wait.
    if (u.to_send < u.count) return u.last_sent_ns;
    const std::int64_t expiry = u.last_sent_ns + unacked_timeout_ns(u);
    if (u.told == u.count) return expiry;
    const std::int64_t tell = kept(u, u.told).kept_ns + TELL_NS;
    return tell < expiry ? tell : expiry;
}
