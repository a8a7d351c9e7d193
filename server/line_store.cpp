/*
 * Finds again, by a slot's own index, the line that went to it. store_line gives a line its number
 * in the run, and store_delivered files that number in the slot's ring at the next index.
 * store_ask picks the indexes to repair and notes how far the reader has got, which ends the tells
 * that store_newest_at_us times.
 */
#include "server/line_store.hpp"

#include <cstring>

namespace {

const StoredLine* held(const LineStore& store, std::uint64_t number)
{
    const StoredLine& line = store.lines[(number - 1) % STORED_LINES];
    return number != 0 && line.number == number ? &line : nullptr;
}

// The first index of slot that its ring still remembers.
std::uint64_t ring_start(const SlotDeliveries& slot)
{
    return slot.sent > SLOT_DELIVERIES ? slot.sent - SLOT_DELIVERIES : 0;
}

}  // namespace

std::uint64_t store_line(LineStore* store, const char* datagram, std::size_t size)
{
    StoredLine& line = store->lines[store->last % STORED_LINES];
    std::memcpy(line.datagram, datagram, size);
    line.size = size;
    line.number = ++store->last;
    return line.number;
}

std::uint64_t store_delivered(LineStore* store, std::size_t slot, std::uint64_t number, std::int64_t now_us)
{
    SlotDeliveries& s = store->slots[slot];
    const std::uint64_t k = s.sent++;
    s.number[k % SLOT_DELIVERIES] = number;
    s.repaired_us[k % SLOT_DELIVERIES] = REPAIR_NEVER;
    s.last_sent_us = now_us;
    s.newest_told = 0;
    return k;
}

// Zeroed repair times are not REPAIR_NEVER, but store_delivered sets each index's own before
// store_ask can read it.
void store_slot_fresh(LineStore* store, std::size_t slot) { store->slots[slot] = SlotDeliveries{}; }

const StoredLine* store_slot_line(const LineStore& store, std::size_t slot, std::uint64_t k)
{
    const SlotDeliveries& s = store.slots[slot];
    if (k >= s.sent || k < ring_start(s)) return nullptr;
    return held(store, s.number[k % SLOT_DELIVERIES]);
}

RepairAnswer store_ask(LineStore* store, std::size_t slot, std::uint64_t from, std::uint64_t to, std::uint64_t* out,
                       std::size_t room, std::int64_t now_us)
{
    SlotDeliveries& s = store->slots[slot];
    RepairAnswer answer{0, 0};
    // Never beyond what went: an ask cannot stop the tells of lines it has not seen.
    const std::uint64_t has = from < s.sent ? from : s.sent;
    // Only rises, so an older ask that comes late takes nothing back.
    if (has > s.reader_has) s.reader_has = has;
    if (to > s.sent) to = s.sent;
    // What the ring has forgotten is no longer held either; counted once.
    const std::uint64_t start = ring_start(s);
    if (from < s.gone_told) from = s.gone_told;
    if (from < start) {
        const std::uint64_t end = to < start ? to : start;
        answer.gone = end - from;
        s.gone_told = end;
        from = end;
    }
    for (std::uint64_t k = from; k < to; ++k) {
        const std::size_t at = k % SLOT_DELIVERIES;
        const std::int64_t last = s.repaired_us[at];
        // REPAIR_NEVER is tested before the subtraction, which would overflow on it.
        if (last == REPAIR_DONE || (last != REPAIR_NEVER && now_us - last < REPAIR_AGAIN_US)) continue;
        if (held(*store, s.number[at]) == nullptr) {
            ++answer.gone;
            s.repaired_us[at] = REPAIR_DONE;
        } else if (answer.count < room) {
            out[answer.count++] = k;
            s.repaired_us[at] = now_us;
        }
    }
    return answer;
}

std::int64_t store_newest_at_us(const LineStore& store, std::size_t slot)
{
    const SlotDeliveries& s = store.slots[slot];
    if (s.sent == 0 || s.reader_has >= s.sent || s.newest_told == NEWEST_TELLS) return INT64_MAX;
    // The pause runs from the last line, not the last tell: 50000 << 4 puts the fifth tell 800 ms
    // after that line.
    return s.last_sent_us + (NEWEST_PAUSE_US << s.newest_told);
}

bool store_newest_due(LineStore* store, std::size_t slot, std::int64_t now_us)
{
    if (now_us < store_newest_at_us(*store, slot)) return false;
    // A true answer uses up one tell, whether or not the caller then sends it.
    ++store->slots[slot].newest_told;
    return true;
}
