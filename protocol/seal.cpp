/*
 * Turns a Seal into its 48 wire bytes and back, numbers in big-endian order whatever the host's.
 * write_seal lays out the whole seal; set_seal_numbers then overwrites just bytes 8 to 31 of one
 * already written. read_seal looks for a seal at the datagram's end and checks its form alone:
 * comparing run and token with the session's is left to the caller.
 */
#include "protocol/seal.hpp"

#include <bit>
#include <cstring>

namespace {

void put(char* out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<char>(value & 0xFF);
}

std::uint64_t get(const char* in, int bytes)
{
    std::uint64_t value = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended, which would set all the
    // higher bits.
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(in[i]);
    return value;
}

bool known_kind(char kind)
{
    // A new SealKind needs its case here too, or read_seal takes its datagrams for unsealed ones.
    switch (static_cast<SealKind>(kind)) {
        case SealKind::welcome:
        case SealKind::text:
        case SealKind::login:
        case SealKind::line:
        case SealKind::proof:
        case SealKind::leave:
        case SealKind::challenge:
        case SealKind::reply:
        case SealKind::ack:
        case SealKind::newest:
        case SealKind::gone:
        case SealKind::ask:
            return true;
    }
    return false;
}

}  // namespace

void write_seal(char* out, const Seal& seal)
{
    out[0] = '\0';
    out[1] = static_cast<char>(SEAL_MARK);
    out[2] = static_cast<char>(seal.kind);
    out[3] = '\0';
    put(out + 4, seal.run, 4);
    put(out + 8, seal.number, 8);
    put(out + 16, seal.previous, 8);
    put(out + 24, seal.acked, 8);
    std::memcpy(out + 32, seal.token, TOKEN_LENGTH);
}

void set_seal_numbers(char* seal, std::uint64_t number, std::uint64_t previous, std::uint64_t acked)
{
    // Big-endian, as put writes them, in one store each: a line's fan-out
    // sets them once a delivery.
    const std::uint64_t values[3] = {number, previous, acked};
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(values[i]) : values[i];
        std::memcpy(seal + 8 + 8 * i, &big, sizeof big);
    }
}

bool read_seal(const char* datagram, std::size_t length, Seal* seal)
{
    // *seal stays untouched when the result is false. A length of exactly SEAL_SIZE is a seal with
    // no text before it.
    if (length < SEAL_SIZE) return false;
    const char* in = datagram + length - SEAL_SIZE;
    if (in[0] != '\0' || static_cast<unsigned char>(in[1]) != SEAL_MARK || !known_kind(in[2])) return false;
    seal->kind = static_cast<SealKind>(in[2]);
    seal->run = static_cast<std::uint32_t>(get(in + 4, 4));
    seal->number = get(in + 8, 8);
    seal->previous = get(in + 16, 8);
    seal->acked = get(in + 24, 8);
    std::memcpy(seal->token, in + 32, TOKEN_LENGTH);
    return true;
}
