#include "startup/address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseEndpoint, AcceptsIPv4AddressesAndPorts)
{
    const struct {
        const char* address;
        const char* port;
        const char* dotted;
        int number;
    } cases[] = {
        {"127.0.0.1", "5000", "127.0.0.1", 5000},
        {"0.0.0.0", "1", "0.0.0.0", 1},
        {"192.168.1.20", "65535", "192.168.1.20", 65535},
        {"127.1", "05000", "127.0.0.1", 5000},  // the short form inet_aton reads
        {"0x7f.0.0.1", "80", "127.0.0.1", 80},
    };
    for (const auto& c : cases) {
        Endpoint endpoint;
        char error[256] = "";
        ASSERT_TRUE(parse_endpoint(c.address, c.port, &endpoint, error, sizeof error)) << c.address << error;
        EXPECT_EQ(endpoint.address.sin_family, AF_INET);
        EXPECT_EQ(endpoint.address.sin_addr.s_addr, inet_addr(c.dotted));
        EXPECT_EQ(endpoint.address.sin_port, htons(static_cast<unsigned short>(c.number)));
        EXPECT_EQ(endpoint.port, c.number);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(endpoint.address.sin_zero), 8), std::string(8, '\0'));
    }
}

TEST(ParseEndpoint, RefusesWhatItWouldMisread)
{
    const struct {
        const char* address;
        const char* port;
        const char* named;
    } cases[] = {
        {"localhost", "5000", "'localhost'"},
        {"", "5000", "''"},
        {"1.2.3.4.5", "5000", "'1.2.3.4.5'"},
        {"256.0.0.1", "5000", "'256.0.0.1'"},
        {"127.0.0.1 x", "5000", "'127.0.0.1 x'"},
        {"127.0.0.1", "70000", "'70000'"},
        {"127.0.0.1", "65536", "'65536'"},
        {"127.0.0.1", "-1", "'-1'"},
        {"127.0.0.1", "abc", "'abc'"},
        {"127.0.0.1", "123abc", "'123abc'"},
        {"127.0.0.1", "0", "'0'"},
        {"127.0.0.1", "", "''"},
        {"127.0.0.1", " 5000", "' 5000'"},
        {"127.0.0.1", "+5000", "'+5000'"},
        {"127.0.0.1", "99999999999999999999", "'99999999999999999999'"},
    };
    for (const auto& c : cases) {
        Endpoint endpoint;
        char error[256] = "";
        EXPECT_FALSE(parse_endpoint(c.address, c.port, &endpoint, error, sizeof error)) << c.address << " " << c.port;
        EXPECT_NE(std::string(error).find(c.named), std::string::npos) << error;
        EXPECT_NE(std::string(error).find("expected"), std::string::npos) << error;
    }
}

}  // namespace
