// The room key: 32 random bytes kept as one line of base64 in a file that
// only its owner may read, as a private key is kept. Reads one, refusing a
// file that others could read or swap, and writes a new one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

// The pre-shared key of the room's sessions: 256 bits, the strength of the
// sessions' ciphers.
inline constexpr std::size_t ROOM_KEY_SIZE = 32;

// Its file's line: 32 bytes in base64 are 44 characters, the last one '='.
inline constexpr std::size_t KEY_TEXT_SIZE = 44;

struct RoomKey {
    unsigned char bytes[ROOM_KEY_SIZE];
};

// Reads the text of a key file (its line, with or without the line end)
// into key. Returns why it is refused, or nullptr.
const char* parse_key_text(std::string_view text, RoomKey* key);

// The key's line for the file, line end included: KEY_TEXT_SIZE + 1 bytes at out.
void key_text(const RoomKey& key, char* out);

// Whether a file of this type and mode may hold a key: a regular file that
// neither its group nor others may read or write. Returns why not, or nullptr.
const char* refused_key_mode(mode_t mode);

// Reads the key file at path into key, refusing a link, anything but a
// regular file, a file others may read or write, and a text that is not one
// key. Returns why it is refused, or nullptr.
const char* read_key_file(const char* path, RoomKey* key);

// Writes a new key, from the system's random source, to a new file at path
// that only its owner may read; a file already there is left alone.
// Returns why none was written, or nullptr.
const char* write_new_key_file(const char* path);
