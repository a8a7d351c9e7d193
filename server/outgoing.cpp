#include "server/outgoing.hpp"

#include "server/numbered.hpp"
#include "server/proof.hpp"
#include "server/server_socket.hpp"

#include <cstring>

namespace {

struct QueuedLine {
    char datagram[MESSAGE_SIZE];
    std::size_t size;
    std::uint64_t number;      // in this run, toward proven sessions (numbered.hpp); 0 when none
    std::uint64_t recipients;  // those it is still to be sent to
};

// Lines from `first` up to `end` wait, oldest first. They are moved down to
// the start whenever they fit in the room the lines sent have left before
// them, a copy of each line at most once more, so that a queue that keeps
// up touches only its first lines.
struct Queue {
    QueuedLine lines[QUEUED_LINES];
    std::size_t first;
    std::size_t end;
};

Queue queue;

QueuedLine& waiting(std::size_t i) { return queue.lines[queue.first + i]; }

void move_down()
{
    std::memmove(queue.lines, queue.lines + queue.first, (queue.end - queue.first) * sizeof(QueuedLine));
    queue.end -= queue.first;
    queue.first = 0;
}

// The oldest line, sent to all its recipients, leaves the queue.
void take_off_first()
{
    ++queue.first;
    if (queue.first == queue.end) {
        queue.first = queue.end = 0;
    } else if (queue.first >= queue.end - queue.first) {
        move_down();
    }
}

}  // namespace

bool queue_has_room()
{
    if (queue.end == QUEUED_LINES && queue.first > 0) move_down();
    return queue.end < QUEUED_LINES;
}

bool queue_line(const char* datagram, std::size_t size, std::uint64_t recipients)
{
    if (recipients == 0) return true;
    if (!queue_has_room()) return false;
    QueuedLine& line = queue.lines[queue.end++];
    std::memcpy(line.datagram, datagram, size);
    line.size = size;
    line.number = number_line(datagram, size, recipients);
    line.recipients = recipients;
    return true;
}

void add_to_newest_line(std::uint64_t recipients) { queue.lines[queue.end - 1].recipients |= recipients; }

std::size_t queued_lines() { return queue.end - queue.first; }

void send_queued(int socket, std::int64_t now_us)
{
    static Delivery batch[SEND_BATCH];
    static char seals[SEND_BATCH][SEAL_SIZE];
    std::size_t count = 0;
    for (std::size_t i = 0; i < queued_lines() && count < SEND_BATCH; ++i) {
        QueuedLine& line = waiting(i);
        while (line.recipients != 0 && count < SEND_BATCH) {
            const ClientRecord& recipient = clients[__builtin_ctzll(line.recipients)];
            line.recipients &= line.recipients - 1;
            if (is_free(recipient)) continue;
            const char* seal = seal_if_proven(recipient);
            if (seal != nullptr && line.number != 0) {
                seal_delivery(recipient, line.number, now_us, seals[count]);
                seal = seals[count];
            }
            batch[count] = {line.datagram, line.size, {&recipient.addr, recipient.local}, seal};
            ++count;
        }
    }
    send_each(socket, batch, count);
    // Taken off only once sent: the batch points into the lines.
    while (queued_lines() > 0 && waiting(0).recipients == 0) take_off_first();
}

void withdraw_queued(const ClientRecord& slot)
{
    const std::uint64_t bit = std::uint64_t{1} << (&slot - clients);
    for (std::size_t i = 0; i < queued_lines(); ++i) waiting(i).recipients &= ~bit;
}
