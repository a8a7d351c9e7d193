// The server's address as both programs take it from their command line.
#pragma once

#include <netinet/in.h>

#include <cstddef>

struct Endpoint {
    sockaddr_in address;  // ready for bind, connect or sendto
    int port;             // the port number as given
};

// Builds the endpoint from the address text (an IPv4 address that inet_aton
// accepts) and the port text (decimal digits, 1 to 65535). On refusal returns
// false and writes a one-line reason naming the bad text into error.
bool parse_endpoint(const char* address_text, const char* port_text, Endpoint* out, char* error,
                    std::size_t error_size);
