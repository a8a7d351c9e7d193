// The command line both programs take: "ip port", or --help or --version.
#pragma once

#include "protocol/address.hpp"
#include "protocol/protocol.hpp"

inline constexpr char USAGE_FORMAT[] = "Usage: %s ip port\n";

// Exit status of a command line that is refused.
inline constexpr int EXIT_USAGE = 2;

// What a program is, for --help and --version.
struct Program {
    const char* name;  // "server" or "client"
    Edition edition;
    const char* purpose;  // the lines of --help after the usage line
};

enum class CommandLine {
    go_on,     // the endpoint is set: the program runs
    answered,  // --help or --version was answered on standard output: exit 0
    refused,   // the reason is on standard error: exit EXIT_USAGE
};

// Reads "program ip port" into out, or answers --help or --version, or says
// on standard error why the command line is refused.
CommandLine parse_command_line(int argc, char** argv, const Program& program, Endpoint* out);
