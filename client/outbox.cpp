/*
 * Ordinary and pasted lines share one buffer, of which the part before next has gone. During a
 * paste, what lies from held_from on is held back; the paste's end releases it in place or moves
 * it to asked, and a yes appends it again. The caller sends what outbox_ready gives, then reports
 * the amount to outbox_taken. outbox_start comes before all else, since it sets every field.
 */
#include "client/outbox.hpp"

#include <algorithm>

std::size_t lines_in(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

namespace {

// Once all has gone, and no paste is held, the buffer starts again.
void forget_sent(Outbox* o)
{
    // held_from is an offset into bytes: clearing during a paste would leave it beyond the end.
    if (o->next < o->bytes.size() || o->paste == Paste::coming) return;
    o->bytes.clear();
    o->next = 0;
}

}  // namespace

void outbox_start(Outbox* o, std::size_t limit, std::size_t guard_lines)
{
    o->bytes.clear();
    o->next = 0;
    o->paste = Paste::none;
    o->held_from = 0;
    o->paste_lines = 0;
    o->dropped_lines = 0;
    o->asked.clear();
    o->asked_lines = 0;
    o->limit = limit;
    o->guard_lines = guard_lines;
}

void outbox_line(Outbox* o, std::string_view line)
{
    if (o->paste == Paste::coming) {
        // The 1 is the line end: with a limit of 10 and 6 bytes held, a line of 3 still fits and
        // one of 4 is dropped.
        if (o->bytes.size() - o->held_from + line.size() + 1 > o->limit) {
            ++o->dropped_lines;
            return;
        }
        ++o->paste_lines;
    }
    o->bytes.append(line);
    o->bytes += '\n';
}

void outbox_paste_started(Outbox* o)
{
    if (o->paste == Paste::asking) return;  // keys then are answers, not pastes
    o->paste = Paste::coming;
    o->held_from = o->bytes.size();
    o->paste_lines = 0;
    o->dropped_lines = 0;
}

PasteEnded outbox_paste_ended(Outbox* o)
{
    if (o->paste != Paste::coming) return {0, 0};
    const PasteEnded ended{o->dropped_lines, o->paste_lines > o->guard_lines ? o->paste_lines : 0};
    o->paste = Paste::none;
    if (ended.asked > 0) {
        // Copied out before the cut; lines finished before the paste stay in bytes and may go
        // while the question is open.
        o->asked.assign(o->bytes, o->held_from);
        o->bytes.resize(o->held_from);
        o->asked_lines = o->paste_lines;
        o->paste = Paste::asking;
    }
    forget_sent(o);
    return ended;
}

Answer outbox_answer(Outbox* o, unsigned char key)
{
    if (o->paste != Paste::asking) return Answer::none;
    Answer answer = Answer::none;
    if (key == 'y' || key == 'Y') {
        // Lines finished during the question are already in bytes, so the paste goes after them.
        o->bytes += o->asked;
        answer = Answer::send;
    } else if (key == 'n' || key == 'N' || key == 0x03) {
        answer = Answer::drop;
    } else {
        return Answer::none;
    }
    o->asked.clear();
    o->paste = Paste::none;
    return answer;
}

std::string_view outbox_ready(const Outbox& o)
{
    const std::size_t end = o.paste == Paste::coming ? o.held_from : o.bytes.size();
    return std::string_view(o.bytes).substr(o.next, end - o.next);
}

void outbox_taken(Outbox* o, std::size_t length)
{
    o->next += length;
    forget_sent(o);
}

bool outbox_holds_lines(const Outbox& o) { return o.next < o.bytes.size(); }

std::size_t outbox_stop(Outbox* o)
{
    const std::size_t lines = lines_in(std::string_view(o->bytes).substr(o->next));
    o->bytes.resize(o->next);
    // An open question stays open: its paste, in asked, is neither dropped nor counted here.
    if (o->paste == Paste::coming) o->paste = Paste::none;
    forget_sent(o);
    return lines;
}
