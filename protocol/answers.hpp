// What the server answers, in the words both programs know, and the proof a
// client of this system gives that it receives at its address: the welcome
// carries a token after its text, and the client sends it back.
#pragma once

#include <cstddef>
#include <string_view>

// "[+] logged in as NAME (others here: N)": a login registered.
inline constexpr std::string_view WELCOME_PREFIX = "[+] logged in as ";
// "[-] not logged in, line not relayed: TEXT": a chat line from an address the server does not hold.
inline constexpr std::string_view REFUSAL_PREFIX = "[-] not logged in, line not relayed: ";
// The table is full.
inline constexpr std::string_view FULL_TEXT = "[-] the chat is full (64 participants): not logged in";

// Whether text is an answer of a server of this system: a welcome, a
// refusal or the full table. Sent back by another server, it never registers
// its sender and is never relayed; to a client, anything else from its
// server is a relayed line.
constexpr bool is_server_answer(std::string_view text)
{
    return text.substr(0, WELCOME_PREFIX.size()) == WELCOME_PREFIX ||
           text.substr(0, REFUSAL_PREFIX.size()) == REFUSAL_PREFIX || text == FULL_TEXT;
}

// A welcome is its text, its NUL byte, then this many hexadecimal digits: a
// token only the welcomed address has seen. A client of another make shows
// the text and never sees the token.
inline constexpr std::size_t PROOF_TOKEN_LENGTH = 16;

// The proof: a NUL byte, then the token of the welcome. Its text is empty and
// its size is no other datagram's, so it is never taken for a line or a login.
inline constexpr std::size_t PROOF_SIZE = 1 + PROOF_TOKEN_LENGTH;

// The token of a welcome datagram of `length` bytes whose text is `text`, or
// an empty view when it carries none.
constexpr std::string_view welcome_token(const char* datagram, std::size_t length, std::string_view text)
{
    if (text.substr(0, WELCOME_PREFIX.size()) != WELCOME_PREFIX) return {};
    if (length != text.size() + 1 + PROOF_TOKEN_LENGTH) return {};
    return {datagram + text.size() + 1, PROOF_TOKEN_LENGTH};
}

// The token a proof datagram of `length` bytes carries, or an empty view when it is no proof.
constexpr std::string_view proof_token(const char* datagram, std::size_t length)
{
    if (length != PROOF_SIZE || datagram[0] != '\0') return {};
    return {datagram + 1, PROOF_TOKEN_LENGTH};
}
