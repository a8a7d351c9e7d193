#include "startup/endpoint.hpp"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

namespace {

// Decimal digits only, 1 to 65535; 0 when the text is anything else.
int parse_port(const char* text)
{
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + (*p - '0');
        if (value > 65535) return 0;
    }
    return value;
}

bool has_space(const char* text)
{
    // inet_aton stops at white space and accepts what came before it.
    return std::strpbrk(text, " \t\n\v\f\r") != nullptr;
}

// No top-level domain is all digits: such a text is a mistyped IPv4
// address, which a lookup would only send to the resolver. (Nor does a host
// name begin with a hyphen, as a misplaced option does.)
bool never_a_name(const char* text) { return std::strspn(text, "0123456789.") == std::strlen(text); }

void set_port(Address* address, int port)
{
    const auto network = htons(static_cast<unsigned short>(port));
    if (address->any.sa_family == AF_INET6) {
        address->v6.sin6_port = network;
    } else {
        address->v4.sin_port = network;
    }
}

// The system's resolver, for IPv6 addresses (numeric_only) and host names.
// A name asks only for the families this host has an address of (beyond
// loopback); an address is taken as it is.
int look_up(const char* text, bool numeric_only, Endpoints* out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = numeric_only ? AI_NUMERICHOST : AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(text, nullptr, &hints, &found);
    if (status != 0) return status;
    for (const addrinfo* a = found; a != nullptr && out->count < ENDPOINT_CHOICES; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(Address)) continue;
        Endpoint& endpoint = out->list[out->count++];
        std::memcpy(&endpoint.address, a->ai_addr, a->ai_addrlen);
    }
    freeaddrinfo(found);
    return out->count == 0 ? EAI_NONAME : 0;
}

}  // namespace

bool resolve_endpoints(const char* address_text, const char* port_text, Endpoints* out, char* error,
                       std::size_t error_size)
{
    std::memset(out, 0, sizeof *out);
    out->text = address_text;
    // What the text itself shows wrong is said first; a lookup comes last,
    // and only for a command line that is right but for it.
    in_addr v4{};
    const bool ipv4 = !has_space(address_text) && inet_aton(address_text, &v4) != 0;
    if (*address_text == '\0' || has_space(address_text) || *address_text == '-') {
        std::snprintf(error, error_size,
                      "invalid address '%s': expected an address such as 127.0.0.1 or ::1, or a host name",
                      address_text);
        return false;
    }
    if (!ipv4 && never_a_name(address_text)) {
        std::snprintf(error, error_size, "invalid address '%s': expected an IPv4 address such as 127.0.0.1",
                      address_text);
        return false;
    }
    const int port = parse_port(port_text);
    if (port == 0) {
        std::snprintf(error, error_size, "invalid port '%s': expected a number from 1 to 65535", port_text);
        return false;
    }
    if (ipv4) {
        out->list[0].address.v4.sin_family = AF_INET;
        out->list[0].address.v4.sin_addr = v4;
        out->count = 1;
    } else {
        const bool numeric = std::strchr(address_text, ':') != nullptr;
        const int status = look_up(address_text, numeric, out);
        if (status != 0) {
            std::snprintf(
                error, error_size,
                numeric ? "invalid address '%s': %s: expected an IPv6 address such as ::1" : "cannot resolve '%s': %s",
                address_text, gai_strerror(status));
            out->answer_later = status == EAI_AGAIN;
            return false;
        }
        out->named = !numeric;
    }
    for (std::size_t i = 0; i < out->count; ++i) {
        set_port(&out->list[i].address, port);
        out->list[i].port = port;
    }
    return true;
}
