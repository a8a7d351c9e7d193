// Which of the system's reports of a datagram that did not arrive say that
// nobody listens at the participant's address any more.
#pragma once

#include "protocol/address.hpp"

#include <cstdint>

// What a report says, as the system's extended error gives it.
struct Report {
    std::uint8_t origin;  // SO_EE_ORIGIN_ICMP or SO_EE_ORIGIN_ICMP6, or another
    std::uint8_t type;
    std::uint8_t code;
    Address offender;  // the host that sent the report
};

// A port unreachable (ICMP destination unreachable, port; ICMPv6 destination
// unreachable, port) from the participant's own host. A router's or a third
// host's report says nothing of whether the participant listens: anyone can
// forge one.
bool names_gone(const Report& report, const Address& participant);
