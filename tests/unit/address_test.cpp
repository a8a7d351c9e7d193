#include "protocol/address.hpp"
#include "server/gone_report.hpp"
#include "startup/endpoint.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/errqueue.h>
#include <net/if.h>

#include <string>

namespace {

// The string is made from the length address_text returns, so a wrong length shows up as a wrong
// text.
std::string text_of(const Address& a, bool with_port = true)
{
    char text[ADDRESS_TEXT_SIZE];
    const std::size_t length = address_text(a, text, sizeof text, with_port);
    return std::string(text, length);
}

// Takes the first endpoint found, with port 5000 throughout, so tests that use it differ in hosts
// alone. The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
// value.
Address address(const char* text)
{
    Endpoints found;
    char error[256] = "";
    EXPECT_TRUE(resolve_endpoints(text, "5000", &found, error, sizeof error)) << text << ": " << error;
    return found.list[0].address;
}

TEST(ResolveEndpoints, AcceptsAddressesOfBothFamiliesAndNames)
{
    // Each row pairs an input with its family and the text shown for it. "05000" is read as
    // decimal 5000, where octal would give 2560, and 0x7f is 127. The mapped row keeps AF_INET6,
    // yet is shown without brackets, like the IPv4 address inside it.
    const struct {
        const char* address;
        const char* port;
        int family;
        const char* shown;  // the address as it is shown again
        bool named;
    } cases[] = {
        {"127.0.0.1", "5000", AF_INET, "127.0.0.1:5000", false},
        {"0.0.0.0", "1", AF_INET, "0.0.0.0:1", false},
        {"192.168.1.20", "65535", AF_INET, "192.168.1.20:65535", false},
        {"127.1", "05000", AF_INET, "127.0.0.1:5000", false},  // the short form inet_aton reads
        {"0x7f.0.0.1", "80", AF_INET, "127.0.0.1:80", false},
        {"::1", "5000", AF_INET6, "[::1]:5000", false},
        {"::", "5000", AF_INET6, "[::]:5000", false},
        {"0:0:0:0:0:0:0:1", "5000", AF_INET6, "[::1]:5000", false},  // the standard form is the short one
        {"fe80::1%lo", "5000", AF_INET6, "[fe80::1%lo]:5000", false},
        {"::ffff:127.0.0.1", "5000", AF_INET6, "127.0.0.1:5000", false},  // an IPv4 host, mapped
    };
    for (const auto& c : cases) {
        Endpoints found;
        char error[256] = "";
        ASSERT_TRUE(resolve_endpoints(c.address, c.port, &found, error, sizeof error)) << c.address << ": " << error;
        ASSERT_GE(found.count, 1u);
        const Endpoint& first = found.list[0];
        EXPECT_EQ(first.address.any.sa_family, c.family) << c.address;
        EXPECT_EQ(text_of(first.address), c.shown);
        // The port is held twice, as a plain number in the endpoint and inside the socket address.
        // The two must agree.
        EXPECT_EQ(first.port, static_cast<int>(address_port(first.address)));
        EXPECT_EQ(found.named, c.named) << c.address;
        // The padding of an IPv4 address must be zero. Both strings are built with a length of 8,
        // so the comparison covers every byte and does not stop at the first zero.
        if (c.family == AF_INET) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.address.v4.sin_zero), 8), std::string(8, '\0'));
        }
    }
    // Every hosts file has localhost; which loopback address comes first
    // depends on the file (Debian's names ::1 too) and the system's order.
    Endpoints found;
    char error[256] = "";
    ASSERT_TRUE(resolve_endpoints("localhost", "5000", &found, error, sizeof error)) << error;
    ASSERT_GE(found.count, 1u);
    EXPECT_TRUE(found.named);
    const std::string shown = text_of(found.list[0].address);
    EXPECT_TRUE(shown == "127.0.0.1:5000" || shown == "[::1]:5000") << shown;
}

// Only names that fail before any query leaves this host: an empty label.
TEST(ResolveEndpoints, RefusesWhatItWouldMisreadAndSaysWhy)
{
    // Each text is looked for as a part of the message. Malformed numeric addresses must be
    // refused as addresses, not passed on as names to resolve. The ports cover what a lax reader
    // would let through: cut to 16 bits, 70000 would become 4464 and 65536 would become 0;
    // "123abc" starts with a number; " 5000" and "+5000" are forms strtol accepts; and the last
    // one does not fit in 64 bits.
    const struct {
        const char* address;
        const char* port;
        const char* said;
    } cases[] = {
        {"", "5000", "invalid address ''"},
        {"127.0.0.1.5", "5000", "invalid address '127.0.0.1.5': expected an IPv4 address"},
        {"127.0.0.256", "5000", "invalid address '127.0.0.256': expected an IPv4 address"},
        {"127.0.0.1 x", "5000", "invalid address '127.0.0.1 x'"},
        {":::", "5000", "invalid address ':::'"},
        {"fe80::1%no-such-link", "5000", "invalid address 'fe80::1%no-such-link'"},
        {"no..such..host", "5000", "cannot resolve 'no..such..host': Name or service not known"},
        {"127.0.0.1", "70000", "invalid port '70000'"},
        {"127.0.0.1", "65536", "invalid port '65536'"},
        {"127.0.0.1", "-1", "invalid port '-1'"},
        {"127.0.0.1", "abc", "invalid port 'abc'"},
        {"127.0.0.1", "123abc", "invalid port '123abc'"},
        {"127.0.0.1", "0", "invalid port '0'"},
        {"127.0.0.1", "", "invalid port ''"},
        {"127.0.0.1", " 5000", "invalid port ' 5000'"},
        {"127.0.0.1", "+5000", "invalid port '+5000'"},
        {"127.0.0.1", "99999999999999999999", "invalid port '99999999999999999999'"},
    };
    for (const auto& c : cases) {
        Endpoints found;
        char error[256] = "";
        EXPECT_FALSE(resolve_endpoints(c.address, c.port, &found, error, sizeof error)) << c.address << " " << c.port;
        EXPECT_NE(std::string(error).find(c.said), std::string::npos) << error;
    }
}

TEST(Address, HostsCompareWhateverTheirForm)
{
    const struct {
        const char* a;
        const char* b;
        bool same_host;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "::ffff:127.0.0.1", true},  // read by a socket of either family
        {"127.0.0.1", "127.0.0.2", false},
        {"::1", "::1", true},
        {"::1", "127.0.0.1", false},
        {"::1", "::ffff:0.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_host(address(c.a), address(c.b)), c.same_host) << c.a << " " << c.b;
}

// A host's address as a socket reads it, with the number of the link it
// came by (0: none given).
Address in_zone(const char* host, std::uint32_t zone)
{
    Address a = address(host);
    a.v6.sin6_scope_id = zone;
    return a;
}

TEST(Address, ALinkLocalHostIsOneHostOnlyInItsOwnZone)
{
    const struct {
        const char* a;
        std::uint32_t a_zone;
        const char* b;
        std::uint32_t b_zone;
        bool same_host;
    } cases[] = {
        {"fe80::1", 1, "fe80::1", 1, true},
        {"fe80::1", 1, "fe80::1", 2, false},  // one address on two links: two hosts
        {"fe80::1", 1, "fe80::1", 0, false},
        {"fe80::1", 1, "fe80::2", 1, false},
        {"febf::1", 1, "febf::1", 2, false},  // the last of fe80::/10
        {"fec0::1", 1, "fec0::1", 2, true},   // past it: no longer link-local
        {"::1", 1, "::1", 2, true},           // any other host is one by whichever link
    };
    for (const auto& c : cases) {
        const Address a = in_zone(c.a, c.a_zone);
        const Address b = in_zone(c.b, c.b_zone);
        EXPECT_EQ(same_host(a, b), c.same_host) << c.a << "%" << c.a_zone << " " << c.b << "%" << c.b_zone;
        EXPECT_EQ(same_host(b, a), c.same_host) << "either way round: " << c.a << " " << c.b;
        // A report from one frees the other only when it is the same host.
        const Report report{SO_EE_ORIGIN_ICMP6, 1, 4, a};
        EXPECT_EQ(names_gone(report, b), c.same_host) << c.a << "%" << c.a_zone << " " << c.b << "%" << c.b_zone;
    }
}

TEST(Address, KnowsLoopbackAndTheUnspecifiedHost)
{
    // Loopback is the whole 127 network for IPv4, also when mapped, but the single address ::1 for
    // IPv6. The row with ::2 sits right beside it and must be neither.
    const struct {
        const char* address;
        bool loopback;
        bool unspecified;
    } cases[] = {
        {"127.0.0.1", true, false},
        {"127.9.9.9", true, false},
        {"::1", true, false},
        {"::ffff:127.0.0.5", true, false},
        {"0.0.0.0", false, true},
        {"::", false, true},
        {"::ffff:0.0.0.0", false, true},
        {"192.0.2.1", false, false},
        {"2001:db8::1", false, false},
        {"::2", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(on_loopback(address(c.address)), c.loopback) << c.address;
        EXPECT_EQ(unspecified_host(address(c.address)), c.unspecified) << c.address;
    }
}

TEST(Address, IsShownInItsStandardForm)
{
    // The address has two runs of two zero groups. Only the first is shortened to "::", since
    // shortening both would leave the text ambiguous, and the letters become lower case.
    EXPECT_EQ(text_of(address("2001:DB8:0:0:1:0:0:1")), "[2001:db8::1:0:0:1]:5000");
    EXPECT_EQ(text_of(address("::1"), false), "[::1]");
    EXPECT_EQ(text_of(address("127.0.0.1"), false), "127.0.0.1");
    Address unnamed = address("fe80::1");
    // The zone is set by hand after resolving, because as a number no link has, it stands for one
    // whose name cannot be looked up.
    unnamed.v6.sin6_scope_id = 999999;  // a link without a name: its number
    EXPECT_EQ(text_of(unnamed), "[fe80::1%999999]:5000");
}

TEST(GoneReport, OnlyAPortUnreachableFromTheParticipantsOwnHostFreesIt)
{
    // The refused rows each stay close to an accepted one and change the offender, the code or the
    // origin. Type and code mean different things in the two protocols: port unreachable is 3 and
    // 3 in ICMP but 1 and 4 in ICMPv6, so the origin has to be checked along with them.
    const struct {
        const char* what;
        std::uint8_t origin, type, code;
        const char* offender;
        const char* participant;
        bool gone;
    } cases[] = {
        {"ICMP port unreachable from its host", SO_EE_ORIGIN_ICMP, 3, 3, "127.0.0.1", "127.0.0.1", true},
        {"the same read by a socket of IPv6", SO_EE_ORIGIN_ICMP, 3, 3, "::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
        {"ICMP from another host", SO_EE_ORIGIN_ICMP, 3, 3, "127.0.0.2", "127.0.0.1", false},
        {"ICMP host unreachable", SO_EE_ORIGIN_ICMP, 3, 1, "127.0.0.1", "127.0.0.1", false},
        {"ICMPv6 port unreachable from its host", SO_EE_ORIGIN_ICMP6, 1, 4, "::1", "::1", true},
        {"ICMPv6 from another host", SO_EE_ORIGIN_ICMP6, 1, 4, "2001:db8::1", "::1", false},
        {"ICMPv6 address unreachable", SO_EE_ORIGIN_ICMP6, 1, 3, "::1", "::1", false},
        {"ICMPv6 codes under ICMP's origin", SO_EE_ORIGIN_ICMP, 1, 4, "::1", "::1", false},
        {"a local error", SO_EE_ORIGIN_LOCAL, 3, 3, "127.0.0.1", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        const Report report{c.origin, c.type, c.code, address(c.offender)};
        EXPECT_EQ(names_gone(report, address(c.participant)), c.gone) << c.what;
    }
    const Report no_offender{SO_EE_ORIGIN_ICMP, 3, 3, {}};
    Address zero{};
    zero.v4.sin_family = AF_INET;
    EXPECT_FALSE(names_gone(no_offender, zero)) << "a report that names no host";
}

}  // namespace
