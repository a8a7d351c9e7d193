/*
 * Turns a key between its bytes and its base64 line, and moves that line to and from disk. Reading
 * goes from the open, through a check of the opened file's type and mode, to the decoder; writing
 * goes from the random source, through the encoder, to a file created for it. A failure travels as
 * a reason text, with nullptr for success, and decoding runs only while no reason is set. The
 * key's text on the stack is wiped on the way out.
 */
#include "startup/key_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of one base64 character, or -1.
int sextet(char c)
{
    // strchr also finds the terminating zero, so '\0' must be kept from it: it would come back as
    // 64, which is no 6-bit value.
    const char* at = c == '\0' ? nullptr : std::strchr(ALPHABET, c);
    return at == nullptr ? -1 : static_cast<int>(at - ALPHABET);
}

// A key file is a line; anything much longer is no key, and is not read whole.
constexpr std::size_t READ_LIMIT = 128;

// Why a key file could not be opened: a link, refused by O_NOFOLLOW, says so.
const char* open_reason(int error)
{
    if (error == ELOOP) return "it is a symbolic link, not a regular file";
    return std::strerror(error);
}

}  // namespace

// Bytes go into key as they are decoded, before the whole text is known to be good, so key means
// something only when nullptr is returned.
const char* parse_key_text(std::string_view text, RoomKey* key)
{
    // One line end at most is dropped, '\n' before '\r', so "\r\n" goes whole; a second newline
    // stays and fails the length check.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() != KEY_TEXT_SIZE) return "it does not hold one key: 44 characters of base64 on one line";
    // 43 characters of 6 bits: 258 bits, of which the last 2 must be zero.
    if (text[KEY_TEXT_SIZE - 1] != '=') return "it does not hold a key of 32 bytes in base64";
    unsigned bits = 0;
    int held = 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i + 1 < KEY_TEXT_SIZE; ++i) {
        const int value = sextet(text[i]);
        if (value < 0) return "it holds a character that is not base64";
        bits = (bits << 6) | static_cast<unsigned>(value);
        held += 6;
        // Bits left over wait for the next character: held runs 6, 12 (a byte out, 4 left), 10 (a
        // byte, 2 left), 8 (a byte, none left), so four characters give three bytes.
        if (held >= 8) {
            held -= 8;
            key->bytes[out++] = static_cast<unsigned char>(bits >> held);
            bits &= (1u << held) - 1;
        }
    }
    // The two bits left over are zero in a proper encoding; refusing others leaves each key one
    // spelling only.
    if (bits != 0) return "it does not hold a key of 32 bytes in base64";
    return nullptr;
}

void key_text(const RoomKey& key, char* out)
{
    std::size_t at = 0;
    // Three bytes make four characters. The last round, at i = 30, has only bytes 30 and 31, so c
    // is 0 and the 44th character is '='.
    for (std::size_t i = 0; i < ROOM_KEY_SIZE; i += 3) {
        const unsigned a = key.bytes[i];
        const unsigned b = i + 1 < ROOM_KEY_SIZE ? key.bytes[i + 1] : 0;
        const unsigned c = i + 2 < ROOM_KEY_SIZE ? key.bytes[i + 2] : 0;
        const unsigned group = (a << 16) | (b << 8) | c;
        out[at++] = ALPHABET[(group >> 18) & 63];
        out[at++] = ALPHABET[(group >> 12) & 63];
        out[at++] = i + 1 < ROOM_KEY_SIZE ? ALPHABET[(group >> 6) & 63] : '=';
        out[at++] = i + 2 < ROOM_KEY_SIZE ? ALPHABET[group & 63] : '=';
    }
    out[at] = '\n';
}

const char* refused_key_mode(mode_t mode)
{
    if (S_ISDIR(mode)) return "it is a directory, not a regular file";
    if (S_ISLNK(mode)) return "it is a symbolic link, not a regular file";
    if (!S_ISREG(mode)) return "it is not a regular file";
    // No bit of the group or others may be set: 0600 and 0400 pass, 0640 is refused.
    if ((mode & (S_IRWXG | S_IRWXO)) != 0) return "its group or others may use it: only its owner may (chmod 600)";
    return nullptr;
}

const char* read_key_file(const char* path, RoomKey* key)
{
    // Not followed: a link lets whoever may change it choose the key. Not
    // waited on: a pipe or a device put there would hold the start.
    const int file = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return open_reason(errno);
    struct stat status {};
    // Asked of the descriptor, not the path, so the file checked is the very one read below.
    const char* reason = fstat(file, &status) != 0 ? std::strerror(errno) : refused_key_mode(status.st_mode);
    char text[READ_LIMIT];
    std::size_t length = 0;
    // Gathers short reads until the end of the file or a full buffer. A full 128 bytes cannot
    // shrink to 44 in the parser, so a longer file is refused too.
    while (reason == nullptr && length < sizeof text) {
        const ssize_t got = read(file, text + length, sizeof text - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) reason = std::strerror(errno);
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    close(file);
    if (reason == nullptr) reason = parse_key_text({text, length}, key);
    explicit_bzero(text, sizeof text);
    return reason;
}

const char* write_new_key_file(const char* path)
{
    RoomKey key{};
    std::size_t got = 0;
    while (got < ROOM_KEY_SIZE) {
        const ssize_t n = getrandom(key.bytes + got, ROOM_KEY_SIZE - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        got += static_cast<std::size_t>(n);
    }
    char text[KEY_TEXT_SIZE + 1];
    key_text(key, text);
    explicit_bzero(&key, sizeof key);
    // O_EXCL makes the creation fail if anything has the name, and mode 0600 holds from the first
    // moment, so the key is never in a file open to others.
    const int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        explicit_bzero(text, sizeof text);
        return errno == EEXIST ? "a file is there already, and is kept" : std::strerror(errno);
    }
    const char* reason = nullptr;
    if (write(file, text, sizeof text) != static_cast<ssize_t>(sizeof text)) reason = "it could not be written whole";
    if (close(file) != 0 && reason == nullptr) reason = std::strerror(errno);
    explicit_bzero(text, sizeof text);
    // O_EXCL made this file ours, so removing it loses nobody's key; left behind, the partial file
    // would make the next attempt fail with EEXIST.
    if (reason != nullptr) unlink(path);
    return reason;
}
