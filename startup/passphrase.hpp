// A passphrase in place of a key file: stretched with Argon2id into the
// room key, salted with the room's address and port, so that people who
// share a phrase and a room share a key, and a phrase guessed for one room
// is guessed for that room alone.
#pragma once

#include "protocol/address.hpp"
#include "startup/key_file.hpp"

#include <cstddef>
#include <string_view>

// The environment variable that holds the passphrase, read before the terminal.
inline constexpr char PASSPHRASE_VARIABLE[] = "QUORVALE_PASSPHRASE";

// Room for the longest phrase taken, and its line end.
inline constexpr std::size_t PASSPHRASE_SIZE = 1024;

// The salt for a room: "quorvale room " and its address and port as people
// write them. Returns its length, at most size.
std::size_t passphrase_salt(const Address& room, char* out, std::size_t size);

// The room key of phrase for the room. Returns why none could be made, or nullptr.
const char* key_from_passphrase(std::string_view phrase, const Address& room, RoomKey* key);

// The passphrase: PASSPHRASE_VARIABLE when set, else a line read from the
// terminal with its echo off, after a prompt. Returns why none was read, or
// nullptr; *length is the phrase's, without its line end.
const char* read_passphrase(char* out, std::size_t size, std::size_t* length);
