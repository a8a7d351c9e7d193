// Both programs of both editions take "ip port" and refuse anything else
// before they touch the network. Only names that fail before any query
// leaves this host are tried: an empty label.
#include "startup/version.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

struct Program {
    const char* path;
    const char* label;
    const char* name;  // as --version gives it
    const char* edition;
    const char* usage;  // the usage line after the invocation name
};

std::string usage_of(const Program& program) { return std::string("Usage: ") + program.path + program.usage; }

// GoogleTest finds this by argument-dependent lookup and prints the label in its messages, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const Program& program, std::ostream* out) { *out << program.label; }

// The client's shows its options, as its manual's synopsis does.
constexpr const char* CLIENT_USAGE =
    " [-n NAME] [--no-bell] [--log FILE] [--key FILE | --key-passphrase] [--] ip port\n";

class CommandLine : public ::testing::TestWithParam<Program> {};

TEST_P(CommandLine, IsRefusedWithAReasonAndStatusTwo)
{
    // A bound port: a server that went on would fail to bind it (status 1),
    // and a client that went on would send to it.
    const UdpPeer listener;
    const std::string port = std::to_string(listener.port);
    const std::string usage = usage_of(GetParam());
    // A good key that others may read: a key file is refused before any address is looked up.
    const std::string shared_key = "/tmp/quorvale-shared-" + std::to_string(getpid()) + ".key";
    std::ofstream(shared_key) << "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";
    chmod(shared_key.c_str(), 0644);
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{}, usage},
        {{"--key", shared_key, "127.0.0.1", port},
         "the key file '" + shared_key + "' is refused: its group or others may use it"},
        {{"--key", "/nonexistent/room.key", "no..such..host", port},
         "the key file '/nonexistent/room.key' is refused: No such file or directory"},
        {{"127.0.0.1"}, usage},
        {{"127.0.0.1", port, "extra"}, usage},
        {{"127.0.0.256", port}, "invalid address '127.0.0.256': expected an IPv4 address"},
        {{"no..such..host", port}, "cannot resolve 'no..such..host': Name or service not known"},
        {{":::", port}, "invalid address ':::'"},
        {{"127.0.0.1 ", port}, "invalid address '127.0.0.1 '"},
        {{"127.0.0.1", "70000"}, "invalid port '70000': expected a number from 1 to 65535"},
        {{"--", "127.0.0.1", "-1"}, "invalid port '-1'"},
        {{"--", "-127.0.0.1", port}, "invalid address '-127.0.0.1'"},
        {{"--", "127.0.0.1"}, usage},
        {{"127.0.0.1", "abc"}, "invalid port 'abc'"},
        {{"127.0.0.1", port + "abc"}, "invalid port '" + port + "abc'"},
        {{"127.0.0.1", "0"}, "invalid port '0'"},
        {{"127.0.0.1", ""}, "invalid port ''"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{GetParam().path};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        Process refused = spawn(argv, {.directory = {}, .stdout_buffering = "0"});
        type(refused, "alice\nhello\n");
        EXPECT_EQ(wait_exit(refused), 2) << c.error;
        EXPECT_NE(refused.err.find(c.error), std::string::npos) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    std::remove(shared_key.c_str());
    EXPECT_TRUE(listener.silent_for(100ms));
}

// Unlike the refusals above, these take two lines, the second pointing to --help, and standard
// error is compared whole.
TEST_P(CommandLine, RefusesAnUnknownOptionWhereverItStands)
{
    const UdpPeer listener;
    const std::string port = std::to_string(listener.port);
    // Without "--" before it, "-1" is an option and not a bad port. In "-xh" the letters are read
    // in order, so the unknown x is reported before the h, which alone would ask for help.
    const struct {
        std::vector<std::string> arguments;
        const char* option;
    } cases[] = {
        {{"-V", "127.0.0.1", port}, "-V"},
        {{"127.0.0.1", port, "--verbose"}, "--verbose"},
        {{"127.0.0.1", "-1"}, "-1"},
        {{"--version=2", "127.0.0.1", port}, "--version=2"},
        {{"-xh"}, "-x"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{GetParam().path};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        Process refused = spawn(argv, {.directory = {}, .stdout_buffering = "0"});
        type(refused, "alice\nhello\n");
        EXPECT_EQ(wait_exit(refused), 2) << c.option;
        EXPECT_EQ(refused.err, std::string(GetParam().path) + ": unknown option '" + c.option + "'\nTry '--help'.\n");
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_TRUE(listener.silent_for(100ms));
}

TEST_P(CommandLine, AnswersHelpAndVersionOnStandardOutput)
{
    const UdpPeer listener;
    const struct {
        const char* argument;
        std::string answer;  // its start
    } cases[] = {
        {"--help", usage_of(GetParam())},
        {"-h", usage_of(GetParam())},
        {"--version", std::string("quorvale ") + GetParam().name + " (" + GetParam().edition + " edition) " +
                          QUORVALE_VERSION + "\n"},
    };
    for (const auto& c : cases) {
        Process answered = spawn({GetParam().path, c.argument});
        EXPECT_EQ(wait_exit(answered), 0) << c.argument;
        EXPECT_EQ(answered.out.rfind(c.answer, 0), 0u) << answered.out;
        EXPECT_EQ(answered.err, "") << c.argument;
    }
    Process help = spawn({GetParam().path, "--help"});
    wait_exit(help);
    for (const char* word : {"ip ", "port ", "--help", "--version"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << "--help tells of " << word;
    }
    // Wherever it stands and whatever stands beside it, the first of them answers.
    const struct {
        std::vector<std::string> arguments;
        const char* answer;
    } beside[] = {
        {{"127.0.0.1", "5000", "--help"}, "Usage: "},
        {{"--help", "--version"}, "Usage: "},
        {{"--version", "-h", "extra"}, "quorvale "},
    };
    for (const auto& c : beside) {
        std::vector<std::string> argv{GetParam().path};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        Process answered = spawn(argv);
        EXPECT_EQ(wait_exit(answered), 0) << c.arguments[0];
        EXPECT_EQ(answered.out.rfind(c.answer, 0), 0u) << answered.out;
        EXPECT_EQ(answered.err, "");
    }
    EXPECT_TRUE(listener.silent_for(100ms));
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine,
                         ::testing::Values(Program{PLAIN_SERVER, "plain_server", "server", "plain", " ip port\n"},
                                           Program{STYLED_SERVER, "styled_server", "server", "styled", " ip port\n"},
                                           Program{PLAIN_CLIENT, "plain_client", "client", "plain", CLIENT_USAGE},
                                           Program{STYLED_CLIENT, "styled_client", "client", "styled", CLIENT_USAGE}),
                         parameter_label);

}  // namespace
