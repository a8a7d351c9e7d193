/*
 * Builds the server's short answers and sends them, each only once within_budget has allowed it.
 * They all draw on one budget kept here, so answers of one kind can use up the room of another. An
 * answer over budget is dropped and the caller is not told. Texts go through send_text and bare
 * seals through send_seal_alone, while the refusal in the clear goes straight to send_clear.
 */
#include "server/answers.hpp"

#include "protocol/text.hpp"
#include "server/answer_budget.hpp"
#include "server/proof.hpp"

#include <cstdio>
#include <cstring>

namespace {

static_assert(MAX_CLIENTS == 64, "the text of FULL_TEXT names the table's size");

// The one budget every answer of the server is within.
AnswerBudget budget;

// The answer's text: head, then tail cut at a character boundary to fit one
// datagram, then end; after it, when given, its seal.
void send_text(int socket, const Address& to, const LocalAddress& local, std::string_view head, std::string_view tail,
               std::string_view end = {}, const char* seal = nullptr)
{
    char text[MESSAGE_SIZE];
    // Only tail is ever cut, so head and end go out whole and the text stays within 1023 bytes.
    // Together they must not exceed that, or this unsigned subtraction wraps.
    const std::size_t room = MESSAGE_SIZE - 1 - head.size() - end.size();
    std::size_t length = head.copy(text, head.size());
    length += tail.copy(text + length, utf8_cut(tail, room));
    length += end.copy(text + length, end.size());
    send_answer(socket, text, length, to, local, seal);
}

}  // namespace

void answer_welcome(int socket, const ClientRecord& client, std::int64_t now_us)
{
    if (!within_budget(&budget, client.addr, Answer::welcome, now_us)) return;
    char end[32];
    // The client must be in the table already: it is taken off the count here, and a count of 0
    // would wrap. With 64 registered the text is " (others here: 63)", 18 bytes, which fits.
    const int n = std::snprintf(end, sizeof end, " (others here: %zu)", registered_count() - 1);
    // Its seal carries the token that starts the session.
    char seal[SEAL_SIZE];
    write_seal_toward(client, SealKind::welcome, 0, seal);
    send_text(socket, client.addr, client.local, WELCOME_PREFIX, client.name, printed(end, sizeof end, n), seal);
}

void refuse_line(int socket, const Arrival& arrival, std::string_view text, std::int64_t now_us)
{
    // Refusals for different reasons share one kind, so a participant refused here gets no other
    // refusal within the second.
    if (within_budget(&budget, arrival.source, Answer::refusal, now_us)) {
        send_text(socket, arrival.source, arrival.local, REFUSAL_PREFIX, text);
    }
}

void refuse_name_in_use(int socket, const Arrival& arrival, std::string_view name, std::int64_t now_us)
{
    if (within_budget(&budget, arrival.source, Answer::refusal, now_us)) {
        send_text(socket, arrival.source, arrival.local, IN_USE_PREFIX, name, IN_USE_SUFFIX);
    }
}

void refuse_full(int socket, const Arrival& arrival, std::int64_t now_us)
{
    if (within_budget(&budget, arrival.source, Answer::refusal, now_us)) {
        send_text(socket, arrival.source, arrival.local, FULL_TEXT, {});
    }
}

void answer_no_one_called(int socket, const ClientRecord& client, std::string_view name, std::int64_t now_us)
{
    // A note is not held to one a second as a refusal is: only the limits per address and in all
    // apply.
    if (within_budget(&budget, client.addr, Answer::note, now_us))
        send_text(socket, client.addr, client.local, NO_ONE_PREFIX, name, {}, seal_if_proven(client));
}

void refuse_action_name(int socket, const Arrival& arrival, std::int64_t now_us)
{
    if (within_budget(&budget, arrival.source, Answer::refusal, now_us)) {
        send_text(socket, arrival.source, arrival.local, ACTION_NAME_TEXT, {});
    }
}

void refuse_unkeyed(int socket, const Arrival& arrival, std::int64_t now_us)
{
    if (within_budget(&budget, arrival.source, Answer::refusal, now_us)) {
        send_clear(socket, KEY_WANTED_TEXT.data(), KEY_WANTED_TEXT.size(), arrival.source, arrival.local);
    }
}

bool answer_within_budget(const Address& to, Answer kind, std::int64_t now_us)
{
    // A true result is already counted, so ask once for each answer, just before sending it.
    return within_budget(&budget, to, kind, now_us);
}

namespace {

// The seal alone, of kind and number, toward `to`: it says nothing but that
// its sender holds the session.
void send_seal_alone(int socket, const ClientRecord& session, SealKind kind, std::uint64_t number, const Address& to,
                     const LocalAddress& local, std::int64_t now_us)
{
    // Charged to the address the seal goes to, which for a challenge may differ from the session's
    // own.
    if (!within_budget(&budget, to, Answer::note, now_us)) return;
    char seal[SEAL_SIZE];
    write_seal_toward(session, kind, number, seal);
    send_answer(socket, "", 0, to, local, seal);
}

}  // namespace

void send_challenge(int socket, const ClientRecord& session, const Address& to, const LocalAddress& local,
                    std::uint64_t nonce, std::int64_t now_us)
{
    send_seal_alone(socket, session, SealKind::challenge, nonce, to, local, now_us);
}

void answer_challenge(int socket, const ClientRecord& session, const Arrival& arrival, std::uint64_t number,
                      std::int64_t now_us)
{
    send_seal_alone(socket, session, SealKind::reply, number, arrival.source, arrival.local, now_us);
}

// held returns to 0, so no earlier answer counts against the limits.
void forget_answers() { budget = AnswerBudget{}; }
