// An address and port of either family, as the system reads and writes them,
// and what both programs ask of one: its size, its text, how two compare.
#pragma once

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>

union Address {
    sockaddr any;
    sockaddr_in v4;
    // A socket that serves both families knows an IPv4 peer by its mapped
    // form, ::ffff:a.b.c.d.
    sockaddr_in6 v6;
};

// The size the system's calls take for the address, by its family.
inline socklen_t address_size(const Address& a) { return a.any.sa_family == AF_INET6 ? sizeof a.v6 : sizeof a.v4; }

// An IPv4 host in its mapped form, ::ffff:a.b.c.d, and back: the last 32
// bits of an address, in network order.
in6_addr mapped_ipv4(in_addr v4);
in_addr ipv4_of(const in6_addr& mapped);

// The host part as IPv6, an IPv4 one mapped: the one form in which any two
// hosts compare, whatever socket read them.
in6_addr host_of(const Address& a);

// Same host and port (and, for an IPv6 address, the same zone): the same
// peer. The lookup of every datagram compares this, so it stays inline.
inline bool same_address(const Address& a, const Address& b)
{
    if (a.any.sa_family != b.any.sa_family) return false;
    if (a.any.sa_family == AF_INET6) {
        return a.v6.sin6_port == b.v6.sin6_port && a.v6.sin6_scope_id == b.v6.sin6_scope_id &&
               std::memcmp(&a.v6.sin6_addr, &b.v6.sin6_addr, sizeof a.v6.sin6_addr) == 0;
    }
    return a.v4.sin_port == b.v4.sin_port && a.v4.sin_addr.s_addr == b.v4.sin_addr.s_addr;
}

// Same host, whatever the ports and however each is written; a link-local
// host (fe80::/10) in the same zone too: [fe80::1%lo] and [fe80::1%eth0] are
// two hosts, with a share, a budget and reports each.
bool same_host(const Address& a, const Address& b);

// The port, in host order.
unsigned address_port(const Address& a);

// A host on this host's loopback: 127.0.0.0/8 (plain or mapped) or ::1.
bool on_loopback(const Address& a);

// The unspecified host: 0.0.0.0 (plain or mapped) or ::.
bool unspecified_host(const Address& a);

// Room for the longest text of address_text.
inline constexpr std::size_t ADDRESS_TEXT_SIZE = INET6_ADDRSTRLEN + IF_NAMESIZE + 10;

// The address as people write it: 127.0.0.1:5000, an IPv4 one mapped too;
// an IPv6 one in its standard form, in brackets, with its zone when it has
// one: [::1]:5000, [fe80::1%eth0]:5000. Without the port when with_port is
// false (the brackets stay). Returns the text's length.
std::size_t address_text(const Address& a, char* out, std::size_t size, bool with_port = true);
