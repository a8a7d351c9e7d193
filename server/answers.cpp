#include "server/answers.hpp"

#include "protocol/text.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view WELCOME = "[+] logged in as ";
constexpr std::string_view NOT_LOGGED_IN = "[-] not logged in, line not relayed: ";
constexpr std::string_view FULL = "[-] the chat is full (64 participants): not logged in";
static_assert(MAX_CLIENTS == 64, "the text of FULL names the table's size");

constexpr std::int64_t SECOND_US = 1000000;

// The refusals of the last second: at most REFUSALS_PER_SECOND, in a ring.
struct Refused {
    sockaddr_in to;
    std::int64_t at_us;
};

struct Budget {
    Refused recent[REFUSALS_PER_SECOND];
    std::size_t next;
};

Budget budget;

// Whether a refusal to `to` is within the budget; counts it when it is.
bool within_budget(const sockaddr_in& to, std::int64_t now_us)
{
    std::size_t this_second = 0;
    for (const Refused& r : budget.recent) {
        if (r.at_us == 0 || now_us - r.at_us >= SECOND_US) continue;
        if (same_participant(r.to, to)) return false;
        ++this_second;
    }
    if (this_second >= REFUSALS_PER_SECOND) return false;
    budget.recent[budget.next] = {to, now_us};
    budget.next = (budget.next + 1) % REFUSALS_PER_SECOND;
    return true;
}

// The answer's text: head, then tail cut at a character boundary to fit one datagram.
void send_text(int socket, const sockaddr_in& to, in_addr local, std::string_view head, std::string_view tail,
               std::string_view end = {})
{
    char text[MESSAGE_SIZE];
    const std::size_t room = MESSAGE_SIZE - 1 - head.size() - end.size();
    std::size_t length = head.copy(text, head.size());
    length += tail.copy(text + length, utf8_cut(tail, room));
    length += end.copy(text + length, end.size());
    send_answer(socket, text, length, to, local);
}

}  // namespace

void answer_welcome(int socket, const ClientRecord& client, std::size_t others)
{
    char end[32];
    const int n = std::snprintf(end, sizeof end, " (others here: %zu)", others);
    send_text(socket, client.addr, client.local, WELCOME, client.name, {end, static_cast<std::size_t>(n)});
}

void refuse_line(int socket, const Arrival& arrival, std::string_view text, std::int64_t now_us)
{
    if (within_budget(arrival.source, now_us)) send_text(socket, arrival.source, arrival.local, NOT_LOGGED_IN, text);
}

void refuse_full(int socket, const Arrival& arrival, std::int64_t now_us)
{
    if (within_budget(arrival.source, now_us)) send_text(socket, arrival.source, arrival.local, FULL, {});
}

bool is_server_answer(std::string_view text)
{
    return text.substr(0, WELCOME.size()) == WELCOME || text.substr(0, NOT_LOGGED_IN.size()) == NOT_LOGGED_IN ||
           text == FULL;
}
