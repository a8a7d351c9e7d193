/*
 * Brings addresses of either family to one IPv6 host form, in which an IPv4 host is mapped, and
 * compares, classifies and prints hosts from it. host_of makes that form, and ipv4_of takes the
 * IPv4 bytes back out once is_mapped has said they are there. Port and zone are no part of the
 * form, so they are read from the address itself.
 */
#include "protocol/address.hpp"

#include "protocol/text.hpp"

#include <arpa/inet.h>

#include <cstdio>

namespace {

bool is_mapped(const in6_addr& a) { return IN6_IS_ADDR_V4MAPPED(&a); }

}  // namespace

in6_addr mapped_ipv4(in_addr v4)
{
    in6_addr mapped{};
    mapped.s6_addr[10] = 0xff;
    mapped.s6_addr[11] = 0xff;
    // Both sides are in network order, so the bytes go over unswapped.
    std::memcpy(mapped.s6_addr + 12, &v4, sizeof v4);
    return mapped;
}

in_addr ipv4_of(const in6_addr& mapped)
{
    in_addr v4{};
    std::memcpy(&v4, mapped.s6_addr + 12, sizeof v4);
    return v4;
}

in6_addr host_of(const Address& a) { return a.any.sa_family == AF_INET6 ? a.v6.sin6_addr : mapped_ipv4(a.v4.sin_addr); }

bool same_host(const Address& a, const Address& b)
{
    const in6_addr x = host_of(a);
    const in6_addr y = host_of(b);
    // Past this the hosts are equal, and a link-local one is never a mapped IPv4, so both zones
    // are read from real IPv6 addresses.
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    // Every link has its own fe80::/10: the same link-local address on two
    // links is two hosts. Only such a host is told apart by its zone; any
    // other is one host by whichever link it is reached.
    return !IN6_IS_ADDR_LINKLOCAL(&x) || a.v6.sin6_scope_id == b.v6.sin6_scope_id;
}

unsigned address_port(const Address& a) { return ntohs(a.any.sa_family == AF_INET6 ? a.v6.sin6_port : a.v4.sin_port); }

bool on_loopback(const Address& a)
{
    const in6_addr host = host_of(a);
    if (is_mapped(host)) return (ntohl(ipv4_of(host).s_addr) >> 24) == IN_LOOPBACKNET;
    return IN6_IS_ADDR_LOOPBACK(&host);
}

bool unspecified_host(const Address& a)
{
    const in6_addr host = host_of(a);
    return IN6_IS_ADDR_UNSPECIFIED(&host) || (is_mapped(host) && ipv4_of(host).s_addr == 0);
}

std::size_t address_text(const Address& a, char* out, std::size_t size, bool with_port)
{
    const in6_addr host = host_of(a);
    char text[INET6_ADDRSTRLEN] = "?";
    const bool ipv4 = is_mapped(host);
    if (ipv4) {
        const in_addr v4 = ipv4_of(host);
        inet_ntop(AF_INET, &v4, text, sizeof text);
    } else {
        inet_ntop(AF_INET6, &host, text, sizeof text);
    }
    char zone[IF_NAMESIZE + 12] = "";
    // A plain IPv4 address has no zone field to read.
    if (!ipv4 && a.v6.sin6_scope_id != 0) {
        char name[IF_NAMESIZE] = "";
        if (if_indextoname(a.v6.sin6_scope_id, name) != nullptr) {
            std::snprintf(zone, sizeof zone, "%%%s", name);
        } else {
            // An interface without a name now is shown by its number.
            std::snprintf(zone, sizeof zone, "%%%u", static_cast<unsigned>(a.v6.sin6_scope_id));
        }
    }
    const unsigned port = address_port(a);
    int length = 0;
    if (ipv4) {
        length = with_port ? std::snprintf(out, size, "%s:%u", text, port) : std::snprintf(out, size, "%s", text);
    } else {
        length = with_port ? std::snprintf(out, size, "[%s%s]:%u", text, zone, port)
                           : std::snprintf(out, size, "[%s%s]", text, zone);
    }
    return printed(out, size, length).size();
}
