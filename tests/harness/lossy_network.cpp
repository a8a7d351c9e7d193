/*
 * Drops a chosen share of packets on a loopback of the test's own. enter_private_network must
 * succeed before set_loss is called, or the rules would land in the machine's own network.
 */
#include "tests/harness/lossy_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Returns an empty string on success, otherwise the reason it could not be done.
std::string enter_private_network()
{
    if (geteuid() != 0) return "not root: a private network namespace takes privileges";
    if (std::system("nft --version > /dev/null 2>&1") != 0) return "nft is not installed";
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) return "the private loopback cannot be read";
    // Setting flags replaces the whole set, so IFF_UP is added to those just read; a new namespace
    // starts with its loopback down.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    const bool up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up ? "" : "the private loopback cannot be brought up";
}

bool set_loss(int percent, const std::vector<std::uint16_t>& ports)
{
    // Output on the loopback is every packet's one pass through a hook here.
    std::string rules = "  numgen random mod 100 < " + std::to_string(percent) + " drop\n";
    if (!ports.empty()) {
        std::string set;
        for (const std::uint16_t port : ports) set += (set.empty() ? "" : ", ") + std::to_string(port);
        rules = "  th sport { " + set + " } numgen random mod 100 < " + std::to_string(percent) + " drop\n" +
                "  th dport { " + set + " } numgen random mod 100 < " + std::to_string(percent) + " drop\n";
    }
    // Declaring the table first lets the delete succeed on the first call too, so each call
    // replaces the earlier loss. With 30 percent, draws 0 to 29 of 0 to 99 drop the packet.
    const std::string script =
        "nft -f - <<'END'\n"
        "table inet loss\ndelete table inet loss\n"
        "table inet loss {\n chain out {\n  type filter hook output priority 0;\n" +
        rules + " }\n}\nEND\n";
    return std::system(script.c_str()) == 0;
}
