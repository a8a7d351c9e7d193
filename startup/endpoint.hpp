// The server's address as both programs take it from their command line: an
// IPv4 address, an IPv6 address or a host name, and a port.
#pragma once

#include "protocol/address.hpp"

#include <cstddef>

struct Endpoint {
    Address address;  // ready for bind, connect or sendto
    int port;         // the port number as given
};

// The addresses a host name resolves to, beyond which the rest are left out.
inline constexpr std::size_t ENDPOINT_CHOICES = 8;

struct Endpoints {
    Endpoint list[ENDPOINT_CHOICES];  // in the resolver's order
    std::size_t count;
    const char* text;  // the address or host name as given, which the program shows
    bool named;        // the text was a host name, not an address
    // On refusal: the resolver could not answer now (no name server yet, as
    // at boot), so that the same text may resolve later.
    bool answer_later;
};

// Builds the endpoints from the address text and the port text (decimal
// digits, 1 to 65535). An IPv4 address is read as inet_aton reads it (127.1,
// 0x7f.0.0.1); an IPv6 address as inet_pton does, with a zone after % when it
// has one (fe80::1%eth0); any other text is a host name, which the system's
// resolver looks up (the hosts file, DNS, mDNS as the host is set up). A text
// of digits and dots alone is an IPv4 address or nothing, never a name to
// look up, nor is a text that begins with a hyphen. On refusal returns false and writes a one-line reason naming the
// bad text into error: nothing was sent, but a query to the resolver.
bool resolve_endpoints(const char* address_text, const char* port_text, Endpoints* out, char* error,
                       std::size_t error_size);
