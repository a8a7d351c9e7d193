/*
 * Turns address and port text into a socket address. The address is checked first, so when both
 * are bad the error names the address alone.
 */
#include "startup/address.hpp"

#include <arpa/inet.h>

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
        // Checked at each digit, so value never passes 65535 * 10 + 9 and a long run of digits
        // cannot overflow it.
        if (value > 65535) return 0;
    }
    // Empty text and "0" both end here as 0, which the caller refuses.
    return value;
}

bool has_space(const char* text)
{
    // inet_aton stops at white space and accepts what came before it.
    return std::strpbrk(text, " \t\n\v\f\r") != nullptr;
}

}  // namespace

bool parse_endpoint(const char* address_text, const char* port_text, Endpoint* out, char* error, std::size_t error_size)
{
    std::memset(out, 0, sizeof *out);
    out->address.sin_family = AF_INET;
    if (has_space(address_text) || inet_aton(address_text, &out->address.sin_addr) == 0) {
        std::snprintf(error, error_size, "invalid address '%s': expected an IPv4 address such as 127.0.0.1",
                      address_text);
        return false;
    }
    out->port = parse_port(port_text);
    if (out->port == 0) {
        std::snprintf(error, error_size, "invalid port '%s': expected a number from 1 to 65535", port_text);
        return false;
    }
    out->address.sin_port = htons(static_cast<unsigned short>(out->port));
    return true;
}
