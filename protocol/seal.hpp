// The seal: what a client and a server of this system add to every datagram
// between them once the server has welcomed the client, after the bytes a
// peer of another make would send or receive. It carries the session's
// token, the proof on each side that the other end is the one the welcome
// reached, and the numbers of the lines the datagram belongs to.
//
// A sealed datagram is the datagram of its kind exactly as a peer of another
// make would see it (a line padded to its full size, a login of 50 bytes,
// the server's text at its length), then SEAL_SIZE bytes:
//
//   0      NUL, so that no reader of the text ever reads into the seal
//   1      SEAL_MARK
//   2      kind, a SealKind
//   3      0 (flags to come; a reader ignores them)
//   4..7   run: the server's run, as its welcome gave it, big-endian
//   8..15  number: what the kind numbers (a challenge's nonce), big-endian
//   16..23 previous: what the kind says came before, big-endian
//   24..31 acked: what the sender has taken of the other's, big-endian
//   32..47 token: the session's, 16 hexadecimal digits as the welcome gave them
//
// Only the two ends and whoever sees their traffic know the token: it
// protects against anyone who cannot see it, not against someone who can.
#pragma once

#include "protocol/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The token's length: 64 bits of the system's randomness, in hexadecimal.
inline constexpr std::size_t TOKEN_LENGTH = 16;

inline constexpr std::size_t SEAL_SIZE = 48;
inline constexpr unsigned char SEAL_MARK = 0x7F;

// A receive buffer takes the longest sealed datagram: a line and its seal.
inline constexpr std::size_t SEALED_MESSAGE_SIZE = MESSAGE_SIZE + SEAL_SIZE;

enum class SealKind : char {
    // From the server.
    welcome = 'w',  // the welcome: its token starts the session
    text = 't',     // a line, notice or answer, shown as the datagram's text
    // From the client.
    login = 'l',  // a login under the session's name: it keeps the session
    line = 'm',   // a chat line
    proof = 'p',  // nothing but the seal: the client receives at its address
    leave = 'q',  // nothing but the seal: the client ends its session
    // From either.
    challenge = 'c',  // nothing but the seal: asks for a reply with the same number
    reply = 'r',      // nothing but the seal: answers the challenge of its number
    // The numbered lines' own, nothing but the seal. From the server: `ack`,
    // what it has taken of the client's lines (acked); `newest`, to a quiet
    // session, how many lines it was sent (previous); `gone`, how many of the
    // lines asked for it no longer holds (number). From the client: `ask`,
    // its lines of index number up to previous, sent again.
    ack = 'k',
    newest = 'n',
    gone = 'g',
    ask = 'a',
};

struct Seal {
    SealKind kind;
    std::uint32_t run;
    std::uint64_t number;
    std::uint64_t previous;
    std::uint64_t acked;
    char token[TOKEN_LENGTH];
};

// Writes seal's SEAL_SIZE bytes at out.
void write_seal(char* out, const Seal& seal);

// Writes the three numbers into a seal written before: what changes from
// one delivery of a session to the next, the rest as it stands.
void set_seal_numbers(char* seal, std::uint64_t number, std::uint64_t previous, std::uint64_t acked);

// Whether the last SEAL_SIZE bytes of a datagram of length bytes are a seal
// (its bytes 0 and 1 and a known kind); fills *seal when they are. What
// comes before them is the datagram of its kind.
bool read_seal(const char* datagram, std::size_t length, Seal* seal);

// The seal's token, as text.
constexpr std::string_view seal_token(const Seal& seal) { return {seal.token, TOKEN_LENGTH}; }
