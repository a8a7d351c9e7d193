/*
 * Decides from a report's origin, type, code and sender whether a participant's port is closed.
 */
#include "server/gone_report.hpp"

#include <linux/errqueue.h>

namespace {

constexpr std::uint8_t ICMP_UNREACHABLE = 3;
constexpr std::uint8_t ICMP_PORT_UNREACHABLE = 3;
constexpr std::uint8_t ICMP6_UNREACHABLE = 1;
constexpr std::uint8_t ICMP6_PORT_UNREACHABLE = 4;

}  // namespace

bool names_gone(const Report& report, const Address& participant)
{
    // The port code is 3 in ICMP but 4 in ICMPv6, so type and code mean something only beside
    // their origin.
    const bool port_unreachable = (report.origin == SO_EE_ORIGIN_ICMP && report.type == ICMP_UNREACHABLE &&
                                   report.code == ICMP_PORT_UNREACHABLE) ||
                                  (report.origin == SO_EE_ORIGIN_ICMP6 && report.type == ICMP6_UNREACHABLE &&
                                   report.code == ICMP6_PORT_UNREACHABLE);
    // An offender without an IP family names no host to compare.
    const sa_family_t family = report.offender.any.sa_family;
    return port_unreachable && (family == AF_INET || family == AF_INET6) && same_host(report.offender, participant);
}
