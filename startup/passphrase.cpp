/*
 * Obtains a passphrase and derives the room key from it. The phrase comes from the environment or,
 * failing that, from the controlling terminal, as bytes with a length and no terminating zero. The
 * derivation feeds it to Argon2id with a salt built from the room's address, so both ends must use
 * the same address text and the same cost constants to reach the same key.
 */
#include "startup/passphrase.hpp"

#include <argon2.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Argon2id as its authors' second recommendation for memory-constrained
// use (RFC 9106): 3 passes over 64 MiB, one lane. A tenth of a second or
// so once at start; a guesser pays as much for every guess.
constexpr std::uint32_t PASSES = 3;
constexpr std::uint32_t MEMORY_KIB = 64 * 1024;
constexpr std::uint32_t LANES = 1;

// These 14 bytes alone exceed the 8 that Argon2 requires of a salt.
constexpr std::string_view SALT_HEAD = "quorvale room ";

}  // namespace

std::size_t passphrase_salt(const Address& room, char* out, std::size_t size)
{
    const std::size_t head = SALT_HEAD.copy(out, size);
    return head + address_text(room, out + head, size - head);
}

const char* key_from_passphrase(std::string_view phrase, const Address& room, RoomKey* key)
{
    // A variable set to nothing and an empty line at the terminal both end up here.
    if (phrase.empty()) return "the passphrase is empty";
    char salt[SALT_HEAD.size() + ADDRESS_TEXT_SIZE];
    const std::size_t salt_size = passphrase_salt(room, salt, sizeof salt);
    const int result = argon2id_hash_raw(PASSES, MEMORY_KIB, LANES, phrase.data(), phrase.size(), salt, salt_size,
                                         key->bytes, ROOM_KEY_SIZE);
    return result == ARGON2_OK ? nullptr : argon2_error_message(result);
}

const char* read_passphrase(char* out, std::size_t size, std::size_t* length)
{
    // Being set is what counts: an empty variable still keeps the terminal from being asked.
    if (const char* given = std::getenv(PASSPHRASE_VARIABLE)) {
        *length = std::string_view(given).copy(out, size);
        return std::strlen(given) > size ? "the passphrase is longer than 1024 bytes" : nullptr;
    }
    // The terminal is opened by name, so standard input may be a pipe or a file.
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return "no terminal to ask it at, and QUORVALE_PASSPHRASE is not set";
    termios before{};
    const bool quiet = tcgetattr(terminal, &before) == 0;
    if (quiet) {
        termios silent = before;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the newline, so later output does not continue the
        // prompt's line.
        silent.c_lflag |= ECHONL;
        tcsetattr(terminal, TCSAFLUSH, &silent);
    }
    constexpr std::string_view PROMPT = "Room passphrase: ";
    [[maybe_unused]] const ssize_t shown = write(terminal, PROMPT.data(), PROMPT.size());
    std::size_t taken = 0;
    const char* reason = nullptr;
    for (;;) {
        char c = 0;
        const ssize_t n = read(terminal, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        if (taken == size) {
            // The rest of the line is still read and dropped, so it is not left for the terminal's
            // next reader. A phrase of exactly size bytes is accepted.
            reason = "the passphrase is longer than 1024 bytes";
            continue;
        }
        out[taken++] = c;
    }
    if (quiet) tcsetattr(terminal, TCSAFLUSH, &before);
    close(terminal);
    *length = taken;
    return reason;
}
