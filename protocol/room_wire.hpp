// What both programs agree on for a room with a key: the DTLS 1.2 sessions
// every datagram travels in, and how a datagram of a session is told from one
// in the clear. The sessions themselves are the library's (GnuTLS); nothing
// here is cryptography.
#pragma once

#include <cstddef>
#include <string_view>

// ECDHE-PSK alone, with an AEAD cipher alone: the ephemeral exchange keeps
// a key holder who only listens from reading another's session, and after
// the fact anyone; the key proves each end to the other; the AEAD cipher
// both hides and authenticates each record. Of the AEAD ciphers, GnuTLS
// pairs ECDHE-PSK with ChaCha20-Poly1305 alone in TLS 1.2 (AES-GCM it pairs
// with DHE-PSK, whose exchange is far slower, and which a system's policy
// may disable). DTLS 1.2 alone: the newest
// that the library's stable releases give for datagrams.
inline constexpr char ROOM_PRIORITY[] =
    "NONE:+VERS-DTLS1.2:+ECDHE-PSK:+CHACHA20-POLY1305:+AEAD:+COMP-NULL:"
    "+GROUP-X25519:+GROUP-SECP256R1:+SIGN-ALL:%SAFE_RENEGOTIATION";

// One key for the room, so one name for it: the sessions tell no one apart
// by it.
inline constexpr char ROOM_IDENTITY[] = "room";

// The largest datagram of a session: a chat line and its seal (1,072 bytes)
// with a record's header (13), its explicit nonce (8) and tag (16), well
// within any path's 1,280 bytes, IPv6's least.
inline constexpr unsigned ROOM_MTU = 1200;

// A DTLS record starts with its content type (20 to 23: change of cipher,
// alert, handshake, application data) and version (254, 253 for 1.2; 254,
// 255 for 1.0, which a first ClientHello may carry). A datagram in the
// clear of this system starts with a character of a name or a line, or the
// seal's NUL, none of them in 20..23 followed by 254.
inline constexpr std::size_t RECORD_HEADER_SIZE = 13;
inline constexpr unsigned char ALERT_RECORD = 21;
inline constexpr unsigned char HANDSHAKE_RECORD = 22;
inline constexpr unsigned char DATA_RECORD = 23;

// Whether the datagram is a DTLS record, by its header.
constexpr bool dtls_record(std::string_view datagram)
{
    if (datagram.size() < RECORD_HEADER_SIZE) return false;
    const auto type = static_cast<unsigned char>(datagram[0]);
    return type >= 20 && type <= 23 && static_cast<unsigned char>(datagram[1]) == 254;
}

// Whether the record's epoch is 0: sent before any key was agreed.
constexpr bool first_epoch(std::string_view record) { return record[3] == 0 && record[4] == 0; }

// Whether the datagram starts a handshake: a ClientHello (handshake type 1) in epoch 0.
constexpr bool client_hello(std::string_view datagram)
{
    return dtls_record(datagram) && static_cast<unsigned char>(datagram[0]) == HANDSHAKE_RECORD &&
           first_epoch(datagram) && datagram.size() > RECORD_HEADER_SIZE && datagram[RECORD_HEADER_SIZE] == 1;
}

// The server's word, in the clear, to a record of a session it does not hold
// (it was restarted, or the client's address changed): an alert of epoch 0,
// "unexpected message". Anyone can forge it: all it does is make the client
// open a new session, which only a key holder can.
inline constexpr char NO_SESSION_ALERT[] = {ALERT_RECORD, '\xFE', '\xFD', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 10};

// Whether the datagram is that word.
constexpr bool no_session_alert(std::string_view datagram)
{
    return datagram == std::string_view(NO_SESSION_ALERT, sizeof NO_SESSION_ALERT);
}
