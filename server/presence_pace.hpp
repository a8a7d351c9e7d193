// How often presence speaks to one participant, apart from how it sends:
// its /who answered, and, as a name's holder, told of a claim on the name.
#pragma once

#include "pace/due_bucket.hpp"
#include "server/client_table.hpp"
#include "server/clock.hpp"

#include <cstdint>

// One /who can draw as many answers as the table's names need: a stream of
// them answered would multiply what the asker sends, and a person asks no
// more often than once a second.
inline constexpr BucketRate WHO_PACE = once_in(SECOND_US);

// A claimant refused tries again at once, and a forger may claim the name
// from every port: one notice a second tells the holder, and learns as well
// as many would whether it is still there.
inline constexpr BucketRate CLAIM_PACE = once_in(SECOND_US);

// A claimant refused tries again while its client runs: its holder is told
// of it once a minute, which says all the next tries would.
inline constexpr std::int64_t SAME_CLAIMANT_US = 60 * SECOND_US;

// Whether the participant's /who at now_us is answered; counts it when it is.
bool may_answer_who(ClientRecord* asker, std::int64_t now_us);

// Whether the holder of a name is told of a claim on it at now_us; counts it when it is.
bool may_tell_of_claim(ClientRecord* holder, std::int64_t now_us);
