#include "startup/command_line.hpp"

#include "startup/failure.hpp"
#include "startup/journal.hpp"
#include "startup/passphrase.hpp"
#include "startup/version.hpp"

#include <getopt.h>

#include <cstdio>
#include <cstring>

namespace {

const char* usage_format(const Program& program) { return program.chat_options ? CLIENT_USAGE_FORMAT : USAGE_FORMAT; }

void print_help(const char* invoked, const Program& program)
{
    std::printf(usage_format(program), invoked);
    std::printf("%s", program.purpose);
    std::printf(
        "  ip           an IPv4 or IPv6 address, or a host name: 127.0.0.1, ::1, chat.lan\n"
        "  port         a UDP port, 1 to 65535\n"
        "%s"
        "  --key FILE   open every session with the room key in FILE (mode 0600)\n"
        "  --key-passphrase  make the room key of a passphrase (QUORVALE_PASSPHRASE, else asked)\n"
        "  --new-key FILE  write a new room key to FILE, which must not exist, and exit\n"
        "  -h, --help   show this and exit\n"
        "  --version    show the program's name, edition and version and exit\n"
        "  --           end the options: what follows is ip and port\n",
        program.chat_options ? "  -n, --name NAME  log in as NAME, without asking\n"
                               "  --no-bell    ring no bell when a line names you\n"
                               "  --log FILE   append every line shown to FILE, with the date and time\n"
                             : "");
}

enum Option { HELP = 'h', NAME = 'n', VERSION = 256, NO_BELL, LOG, KEY, NEW_KEY, KEY_PASSPHRASE };

constexpr option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, HELP},
    {"version", no_argument, nullptr, VERSION},
    {"name", required_argument, nullptr, NAME},
    {"no-bell", no_argument, nullptr, NO_BELL},
    {"log", required_argument, nullptr, LOG},  // the client's own log
    {"key", required_argument, nullptr, KEY},
    {"new-key", required_argument, nullptr, NEW_KEY},
    {"key-passphrase", no_argument, nullptr, KEY_PASSPHRASE},
    {nullptr, 0, nullptr, 0},
};

// The server takes no username: its options stop before it.
constexpr option SERVER_OPTIONS[] = {
    {"help", no_argument, nullptr, HELP},
    {"version", no_argument, nullptr, VERSION},
    {"key", required_argument, nullptr, KEY},
    {"new-key", required_argument, nullptr, NEW_KEY},
    {"key-passphrase", no_argument, nullptr, KEY_PASSPHRASE},
    {nullptr, 0, nullptr, 0},
};

void refuse_word(const char* invoked, const char* what, const char* word)
{
    const char* priority = error_priority_prefix();
    std::fprintf(stderr, "%s%s: %s '%s'\n%sTry '--help'.\n", priority, invoked, what, word, priority);
}

// The room's key from its passphrase, for the room at the address: the one
// a server binds, or a client sends to. Returns why there is none, or nullptr.
const char* room_key_of_passphrase(const Address& room, RoomKey* key)
{
    // Bound to an any address, a server does not know the address its
    // participants send to, which the salt is made of.
    if (unspecified_host(room))
        return "its salt is the room's address: bind the one participants use, not 0.0.0.0 or ::";
    char phrase[PASSPHRASE_SIZE];
    std::size_t length = 0;
    const char* reason = read_passphrase(phrase, sizeof phrase, &length);
    if (reason == nullptr) reason = key_from_passphrase({phrase, length}, room, key);
    explicit_bzero(phrase, sizeof phrase);
    return reason;
}

}  // namespace

std::optional<int> parse_command_line(int argc, char** argv, const Program& program, Endpoints* out, Options* options)
{
    Options given{};
    const char* key_path = nullptr;
    bool passphrase = false;
    const char* invoked = argc > 0 ? argv[0] : program.name;
    // The options may stand anywhere among the words, as GNU tools take
    // them; the first that answers is answered, whatever else is there.
    opterr = 0;
    optind = 1;
    for (;;) {
        const int option = program.chat_options ? getopt_long(argc, argv, ":hn:", LONG_OPTIONS, nullptr)
                                                : getopt_long(argc, argv, ":h", SERVER_OPTIONS, nullptr);
        if (option == -1) break;
        if (option == HELP) {
            print_help(invoked, program);
            return 0;
        }
        if (option == VERSION) {
            const char* edition = program.edition == Edition::styled ? "styled" : "plain";
            std::printf("quorvale %s (%s edition) %s\n", program.name, edition, QUORVALE_VERSION);
            return 0;
        }
        if (option == NAME) {
            given.username = optarg;
            continue;
        }
        if (option == NO_BELL) {
            given.no_bell = true;
            continue;
        }
        if (option == LOG) {
            given.log_path = optarg;
            continue;
        }
        if (option == KEY) {
            key_path = optarg;
            continue;
        }
        if (option == KEY_PASSPHRASE) {
            passphrase = true;
            continue;
        }
        if (option == NEW_KEY) {
            if (const char* reason = write_new_key_file(optarg)) {
                std::fprintf(stderr, "%s%s: no key written to '%s': %s\n", error_priority_prefix(), invoked, optarg,
                             reason);
                return EXIT_FAILED;
            }
            std::printf("a new room key is in '%s'\n", optarg);
            return 0;
        }
        // An unknown short option is in optopt; a long one (or one given an
        // argument it does not take) is the word just read.
        const char* word = argv[optind - 1];
        const char short_option[3] = {'-', static_cast<char>(optopt), '\0'};
        if (std::strncmp(word, "--", 2) != 0) word = short_option;
        const char* wanted = optopt == NAME ? "a name is wanted after" : "a file is wanted after";
        refuse_word(invoked, option == ':' ? wanted : "unknown option", word);
        return EXIT_USAGE;
    }
    if (argc - optind != 2) {
        std::fprintf(stderr, "%s", error_priority_prefix());
        std::fprintf(stderr, usage_format(program), invoked);
        return EXIT_USAGE;
    }
    if (key_path != nullptr && passphrase) {
        std::fprintf(stderr, "%s%s: --key and --key-passphrase are two ways to one key: give one\n",
                     error_priority_prefix(), invoked);
        return EXIT_USAGE;
    }
    // A key refused is said before any address is looked up, let alone sent to.
    if (key_path != nullptr) {
        if (const char* reason = read_key_file(key_path, &given.key)) {
            std::fprintf(stderr, "%s%s: the key file '%s' is refused: %s\n", error_priority_prefix(), invoked, key_path,
                         reason);
            return EXIT_USAGE;
        }
        given.keyed = true;
    }
    char error[512];
    if (!resolve_endpoints(argv[optind], argv[optind + 1], out, error, sizeof error)) {
        std::fprintf(stderr, "%s%s: %s\n", error_priority_prefix(), invoked, error);
        // A resolver that cannot answer yet is a failure of the moment, which
        // a service restarts on, not a wrong command line.
        return out->answer_later ? EXIT_FAILED : EXIT_USAGE;
    }
    if (passphrase) {
        if (const char* reason = room_key_of_passphrase(out->list[0].address, &given.key)) {
            std::fprintf(stderr, "%s%s: no room key from a passphrase: %s\n", error_priority_prefix(), invoked, reason);
            return EXIT_USAGE;
        }
        given.keyed = true;
    }
    if (options != nullptr) *options = given;
    return std::nullopt;
}
