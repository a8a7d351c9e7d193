// How many answers the server sends unasked, apart from how it sends them:
// one budget for answers of every kind, so that nobody can use the server as
// a reflector, whatever addresses and ports a forger names.
#pragma once

#include "protocol/address.hpp"

#include <cstddef>
#include <cstdint>

// Answers of every kind: at most ANSWERS_PER_ADDRESS a second to one address
// (whatever its ports: a forger may name them all; on loopback, to one
// participant), ANSWERS_PER_SECOND a second in all, and one refusal a second
// to one participant.
inline constexpr int ANSWERS_PER_SECOND = 100;
inline constexpr int ANSWERS_PER_ADDRESS = 10;

enum class Answer { welcome, refusal, note };

struct Answered {
    Address to;
    std::int64_t at_us;
    Answer kind;
};

// The answers of the last second: at most ANSWERS_PER_SECOND, in a ring.
struct AnswerBudget {
    Answered recent[ANSWERS_PER_SECOND];
    std::size_t next;  // the oldest, which the next answer replaces once the ring is full
    std::size_t held;  // answers in the ring, up to its size
};

// Whether an answer of kind to `to` at now_us is within the budget; counts it when it is.
bool within_budget(AnswerBudget* budget, const Address& to, Answer kind, std::int64_t now_us);
