#include "startup/command_line.hpp"

#include "startup/version.hpp"

#include <cstdio>
#include <cstring>

std::optional<int> parse_command_line(int argc, char** argv, const Program& program, Endpoints* out)
{
    const char* invoked = argc > 0 ? argv[0] : program.name;
    const char* edition = program.edition == Edition::styled ? "styled" : "plain";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(USAGE_FORMAT, invoked);
        std::printf("%s", program.purpose);
        std::printf(
            "  ip        an IPv4 or IPv6 address, or a host name: 127.0.0.1, ::1, chat.lan\n"
            "  port      a UDP port, 1 to 65535\n"
            "  -h, --help  show this and exit\n"
            "  --version show the program's name, edition and version and exit\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorvale %s (%s edition) %s\n", program.name, edition, QUORVALE_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, USAGE_FORMAT, invoked);
        return EXIT_USAGE;
    }
    char error[512];
    if (!resolve_endpoints(argv[1], argv[2], out, error, sizeof error)) {
        std::fprintf(stderr, "%s: %s\n", invoked, error);
        return EXIT_USAGE;
    }
    return std::nullopt;
}
