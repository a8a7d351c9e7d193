// The seal both programs add to a session's datagrams: written and read
// back whole, its numbers set in place, and bytes that are no seal refused.
#include "protocol/seal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A seal is written to bytes, read back from the end of a datagram and compared field by field,
// and damaged copies of the same bytes must be refused. Both tests start from this sample, which
// written() turns into bytes. Its integers differ from one another, several in every byte, so that
// swapped fields or a wrong byte order show up, and one is the largest 64-bit value.
const Seal SAMPLE{SealKind::text,     0x01020304,
                  0x1122334455667788, 7,
                  0xFFFFFFFFFFFFFFFF, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}};

std::string written(const Seal& seal)
{
    // write_seal is given a pointer and no length, so the buffer must already have SEAL_SIZE
    // bytes.
    std::string bytes(SEAL_SIZE, '?');
    write_seal(bytes.data(), seal);
    return bytes;
}

void expect_same(const Seal& got, const Seal& wanted, const char* what)
{
    EXPECT_EQ(got.kind, wanted.kind) << what;
    EXPECT_EQ(got.run, wanted.run) << what;
    EXPECT_EQ(got.number, wanted.number) << what;
    EXPECT_EQ(got.previous, wanted.previous) << what;
    EXPECT_EQ(got.acked, wanted.acked) << what;
    EXPECT_EQ(seal_token(got), seal_token(wanted)) << what;
}

TEST(Seal, ASealIsReadBackWholeAfterAnyDatagramAndItsNumbersSetInPlace)
{
    // The text is 19 bytes, so with 1005 of padding the line is 1024 bytes and the seal has to be
    // found from the datagram's end.
    const std::string line = std::string("bob [12:00:00] : hi") + std::string(1005, '\0');
    const std::string datagram = line + written(SAMPLE);
    Seal read{};
    ASSERT_TRUE(read_seal(datagram.data(), datagram.size(), &read));
    expect_same(read, SAMPLE, "after a line");
    // The length 2 is needed because a string made from the literal alone would stop at its
    // leading NUL.
    EXPECT_EQ(datagram.substr(line.size(), 2), std::string("\0\x7F", 2)) << "a NUL ends the text before it";

    std::string seal = written(SAMPLE);
    set_seal_numbers(seal.data(), 42, 0x0102030405060708, 0);
    Seal numbered = SAMPLE;
    numbered.number = 42;
    numbered.previous = 0x0102030405060708;
    numbered.acked = 0;
    ASSERT_TRUE(read_seal(seal.data(), seal.size(), &read));
    expect_same(read, numbered, "numbers set in place, the rest as written");
    // Equal bytes also show that setting the numbers touched nothing outside their own places.
    EXPECT_EQ(seal, written(numbered)) << "the same bytes as written whole";
}

TEST(Seal, BytesThatAreNoSealAreRefused)
{
    // Bytes 0, 1 and 2 are the NUL, the mark and the kind, and each copy below spoils one of them.
    // The short case drops the first byte and so is one less than SEAL_SIZE.
    const std::string seal = written(SAMPLE);
    std::string no_nul = seal;
    no_nul[0] = 'x';
    std::string no_mark = seal;
    no_mark[1] = '\0';
    std::string unknown_kind = seal;
    unknown_kind[2] = 'z';
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"too short", seal.substr(1)},
        {"no NUL before it", no_nul},
        {"no mark", no_mark},
        {"a kind neither program sends", unknown_kind},
        {"a line's padding", std::string(1024, '\0')},
    };
    for (const auto& c : cases) {
        Seal read{};
        EXPECT_FALSE(read_seal(c.bytes.data(), c.bytes.size(), &read)) << c.what;
    }
}

}  // namespace
