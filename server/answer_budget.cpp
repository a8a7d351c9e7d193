#include "server/answer_budget.hpp"

#include "server/clock.hpp"

bool within_budget(AnswerBudget* budget, const Address& to, Answer kind, std::int64_t now_us)
{
    int this_second = 0;
    int to_address = 0;
    const bool loopback = on_loopback(to);
    for (std::size_t i = 0; i < budget->held; ++i) {
        const Answered& a = budget->recent[i];
        if (now_us - a.at_us >= SECOND_US) continue;
        ++this_second;
        // On loopback everyone shares 127.0.0.1 or ::1: there each participant is an address.
        if (!same_host(a.to, to) || (loopback && !same_address(a.to, to))) continue;
        if (++to_address >= ANSWERS_PER_ADDRESS) return false;
        // A client refused sends again at once: one refusal tells it all.
        if (kind == Answer::refusal && a.kind == Answer::refusal && same_address(a.to, to)) return false;
    }
    if (this_second >= ANSWERS_PER_SECOND) return false;
    budget->recent[budget->next] = {to, now_us, kind};
    budget->next = (budget->next + 1) % ANSWERS_PER_SECOND;
    if (budget->held < ANSWERS_PER_SECOND) ++budget->held;
    return true;
}
