// The command line both programs take: "ip port", or --help or --version.
#pragma once

#include "protocol/protocol.hpp"
#include "startup/endpoint.hpp"
#include "startup/key_file.hpp"

#include <optional>

// The usage line keeps its words: ip stands for a host name or address too.
inline constexpr char USAGE_FORMAT[] = "Usage: %s ip port\n";
// The client's shows its options too, as its manual's synopsis does.
inline constexpr char CLIENT_USAGE_FORMAT[] =
    "Usage: %s [-n NAME] [--no-bell] [--log FILE] [--key FILE | --key-passphrase] [--] ip port\n";

// Exit status of a command line that is refused.
inline constexpr int EXIT_USAGE = 2;

// What a program is, for --help and --version.
struct Program {
    const char* name;  // "server" or "client"
    Edition edition;
    const char* purpose;  // the lines of --help after the usage line
    bool chat_options;    // the client's: -n NAME, --name NAME, --no-bell, --log FILE
};

// What a command line holds beside the server's address.
struct Options {
    const char* username;  // nullptr when not given
    bool no_bell;          // a mention rings no bell
    const char* log_path;  // the client's own log; nullptr for none
    bool keyed;            // the room has a key: every datagram goes in a session it opens
    RoomKey key;           // read from the file of --key, or made of the passphrase, before anything is sent
};

// Reads "program [options] ip port" into out and options, and returns
// nothing: the program runs.
// Otherwise answers --help or --version on standard output, or writes the
// key of --new-key, and returns 0, or
// says on standard error why the command line is refused and returns
// EXIT_USAGE (a key file refused too), or EXIT_FAILED when the resolver
// could not answer yet or no new key could be written: the status to end
// the program with.
std::optional<int> parse_command_line(int argc, char** argv, const Program& program, Endpoints* out,
                                      Options* options = nullptr);
