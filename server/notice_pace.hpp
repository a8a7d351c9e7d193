// How many join and leave notices go, apart from how they are sent: a few
// a second in all, so that churn or a stream of forged logins floods nobody.
// Beyond that each kind is counted, and once a second has passed one summary
// of each kind tells the count ("[+] 12 more are here").
#pragma once

#include "protocol/address.hpp"

#include <cstddef>
#include <cstdint>

// Notices a second, summaries included: each goes to every other participant.
inline constexpr int NOTICES_PER_SECOND = 8;

enum class Notice { joined, left };

// One address's joins and leaves are told once a minute each: a socket that
// alternates logins under names of its choosing would otherwise keep the
// pace spent with texts of its choice, and a real join would show only in a
// summary. Beyond that they are counted in the summaries.
inline constexpr std::int64_t ADDRESS_NOTICE_US = 60 * 1000000LL;
// Addresses remembered: the table's 64, and as many that have left.
inline constexpr std::size_t ADDRESSES_PACED = 128;

struct AddressNotices {
    Address address;          // no family while unused
    std::int64_t told_us[2];  // its last notice of each kind
    bool told[2];
};

struct NoticePace {
    std::int64_t window_us;  // the start of the current second
    int sent;                // notices and summaries sent in it
    std::size_t more[2];     // notices of each kind not sent, to summarise
    // Notices held back by their address's minute, to summarise too; they
    // hold no later notice back, so that a real join is told by name.
    std::size_t held[2];
    AddressNotices addresses[ADDRESSES_PACED];
};

// Whether a notice of kind about the participant at address may go at
// now_us as far as its address goes; when not, it is counted to summarise.
// An address remembered longest ago gives its place to a new one.
bool address_may_announce(NoticePace* pace, const Address& address, Notice kind, std::int64_t now_us);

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
