/*
 * Ties line numbers to sessions, keeping for each client slot what went out to it and what was
 * taken from it. An outgoing line gets one number in the shared store, then an index per session
 * as its delivery is sealed; an ask is answered from that same record. Incoming numbers are judged
 * against the slot's TakenLines, whose count rides on each seal written here. start_numbering
 * comes first for a session, or the slot's former numbers would carry over.
 */
#include "server/numbered.hpp"

#include "server/line_store.hpp"
#include "server/proof.hpp"
#include "server/taken_lines.hpp"

#include <cstring>

namespace {

LineStore store;
TakenLines taken[MAX_CLIENTS];

// The index is a pointer distance, so client must be an element of clients itself; a copy would
// give a meaningless slot.
std::size_t slot_of(const ClientRecord& client) { return static_cast<std::size_t>(&client - clients); }

void write_numbered_seal(const ClientRecord& client, SealKind kind, std::uint64_t number, std::uint64_t previous,
                         char* out)
{
    TakenLines& writer = taken[slot_of(client)];
    Seal seal{kind, server_run(), number, previous, writer.taken, {}};
    std::memcpy(seal.token, client.token, TOKEN_LENGTH);
    write_seal(out, seal);
    // Every sealed datagram toward the writer says what was taken of its lines.
    taken_told(&writer);
}

// A seal alone toward the session: an acknowledgement, a newest count, a
// count of lines gone.
void send_seal_alone(int socket, const ClientRecord& session, SealKind kind, std::uint64_t number,
                     std::uint64_t previous)
{
    char seal[SEAL_SIZE];
    write_numbered_seal(session, kind, number, previous, seal);
    send_answer(socket, "", 0, session.addr, session.local, seal);
}

}  // namespace

std::uint64_t number_line(const char* datagram, std::size_t size, std::uint64_t recipients)
{
    // Each pass clears the lowest set bit: recipients 0b1010 tries slot 1, then slot 3. The first
    // proven one is enough, as one stored copy serves them all.
    for (std::uint64_t left = recipients; left != 0; left &= left - 1) {
        if (clients[__builtin_ctzll(left)].proven) return store_line(&store, datagram, size);
    }
    return 0;
}

void seal_delivery(const ClientRecord& recipient, std::uint64_t number, std::int64_t now_us, char* out)
{
    const std::size_t slot = slot_of(recipient);
    const std::uint64_t previous = store_delivered(&store, slot, number, now_us);
    // The session's text seal, written at its proof, with this delivery's numbers.
    std::memcpy(out, recipient.text_seal, SEAL_SIZE);
    // Set after the copy, which would otherwise overwrite these numbers.
    set_seal_numbers(out, number, previous, taken[slot].taken);
    taken_told(&taken[slot]);
}

// Both records are reset before the acknowledgement goes, since its seal reads the taken count and
// would otherwise tell that of the slot's previous session.
void start_numbering(int socket, const ClientRecord& session)
{
    store_slot_fresh(&store, slot_of(session));
    taken_fresh(&taken[slot_of(session)]);
    send_seal_alone(socket, session, SealKind::ack, 0, 0);
}

bool take_numbered(const ClientRecord& session, std::uint64_t number, std::int64_t now_us)
{
    const LineTaken judged = taken_judge(&taken[slot_of(session)], number, now_us);
    return judged == LineTaken::take || judged == LineTaken::unnumbered;
}

void answer_ask(int socket, const ClientRecord& session, std::uint64_t from, std::uint64_t to, std::int64_t now_us)
{
    const std::size_t slot = slot_of(session);
    std::uint64_t again[SEND_BATCH];
    const RepairAnswer answer = store_ask(&store, slot, from, to, again, SEND_BATCH, now_us);
    static Delivery batch[SEND_BATCH];
    static char seals[SEND_BATCH][SEAL_SIZE];
    std::size_t count = 0;
    for (std::size_t i = 0; i < answer.count; ++i) {
        const StoredLine* line = store_slot_line(store, slot, again[i]);
        if (line == nullptr) continue;
        // The line goes with its shared number and the index the session asked by, so a repair
        // fills its old place and is not counted as a new delivery.
        write_numbered_seal(session, SealKind::text, line->number, again[i], seals[count]);
        batch[count] = {line->datagram, line->size, {&session.addr, session.local}, seals[count]};
        ++count;
    }
    send_each(socket, batch, count);
    if (answer.gone > 0) send_seal_alone(socket, session, SealKind::gone, answer.gone, 0);
}

std::int64_t tend_numbered(int socket, std::int64_t now_us)
{
    for (std::size_t slot = 0; slot < MAX_CLIENTS; ++slot) {
        const ClientRecord& session = clients[slot];
        if (is_free(session) || !session.proven) continue;
        // Number and previous stay 0 because what is acknowledged is the taken count, which
        // write_numbered_seal fills in.
        if (taken_ack_at_us(taken[slot]) <= now_us) send_seal_alone(socket, session, SealKind::ack, 0, 0);
        if (store_newest_due(&store, slot, now_us)) {
            send_seal_alone(socket, session, SealKind::newest, 0, store.slots[slot].sent);
        }
    }
    return next_numbered_us();
}

std::int64_t next_numbered_us()
{
    std::int64_t next = INT64_MAX;
    for (std::size_t slot = 0; slot < MAX_CLIENTS; ++slot) {
        if (is_free(clients[slot]) || !clients[slot].proven) continue;
        const std::int64_t ack = taken_ack_at_us(taken[slot]);
        const std::int64_t newest = store_newest_at_us(store, slot);
        if (ack < next) next = ack;
        if (newest < next) next = newest;
    }
    return next;
}

void forget_numbers()
{
    store.last = 0;
    // Numbering starts over, so lines still stored lose their numbers too, or an old one could
    // pass for a new line of the same number.
    for (StoredLine& line : store.lines) line.number = 0;
    for (std::size_t slot = 0; slot < MAX_CLIENTS; ++slot) {
        store_slot_fresh(&store, slot);
        taken_fresh(&taken[slot]);
    }
}
