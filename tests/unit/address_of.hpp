// An address for the unit tables: an IPv4 one, or an IPv6 one (with a zone
// when given), as a receive fills it in. Only parsed: nothing is sent to it.
#pragma once

#include "protocol/address.hpp"

#include <arpa/inet.h>

#include <cstring>

inline Address address(const char* ip, unsigned short port, unsigned zone = 0)
{
    Address a{};
    if (std::strchr(ip, ':') != nullptr) {
        a.v6.sin6_family = AF_INET6;
        a.v6.sin6_port = htons(port);
        a.v6.sin6_scope_id = zone;
        inet_pton(AF_INET6, ip, &a.v6.sin6_addr);
    } else {
        a.v4.sin_family = AF_INET;
        a.v4.sin_port = htons(port);
        a.v4.sin_addr.s_addr = inet_addr(ip);
    }
    return a;
}
