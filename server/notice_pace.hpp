// How many join and leave notices go, apart from how they are sent: a few
// a second in all, so that churn or a stream of forged logins floods nobody.
// Beyond that each kind is counted, and once a second has passed one summary
// of each kind tells the count ("[+] 12 more are here").
#pragma once

#include <cstddef>
#include <cstdint>

// Notices a second, summaries included: each goes to every other participant.
inline constexpr int NOTICES_PER_SECOND = 8;

enum class Notice { joined, left };

struct NoticePace {
    std::int64_t window_us;  // the start of the current second
    int sent;                // notices and summaries sent in it
    std::size_t more[2];     // notices of each kind not sent, to summarise
};

// Whether a notice of kind may go at now_us; when not, it is counted.
bool pace_notice(NoticePace* pace, Notice kind, std::int64_t now_us);

// The counts to summarise at now_us, each 0 when none is due: the second
// they were counted in has passed. Taken, they start a new second, in which
// each summary counts as a notice sent.
struct Summaries {
    std::size_t joined;
    std::size_t left;
};
Summaries take_summaries(NoticePace* pace, std::int64_t now_us);

// When a summary is next due; INT64_MAX when none.
std::int64_t next_summary_us(const NoticePace& pace);
