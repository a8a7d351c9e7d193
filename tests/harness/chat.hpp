// What the program tests share: the binaries under test, a scratch
// directory, a running server, and the relayed line forms with the time masked.
#pragma once

#include "protocol/protocol.hpp"
#include "tests/harness/process.hpp"
#include "tests/harness/udp.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Past the end of the server's check of a session (server/checks.hpp:
// 1.5 s), with room for a busy machine.
inline constexpr Millis CHECKED = 2500ms;

struct EditionUnderTest {
    Edition edition;
    const char* server;
    const char* client;
    const char* label;
};

// gtest names the edition in a failure, not the bytes of the record.
inline void PrintTo(const EditionUnderTest& edition, std::ostream* out) { *out << edition.label; }

// The programs of each edition, by the paths the build gives the tests.
inline const EditionUnderTest PLAIN{Edition::plain, PLAIN_SERVER, PLAIN_CLIENT, "plain"};
inline const EditionUnderTest STYLED{Edition::styled, STYLED_SERVER, STYLED_CLIENT, "styled"};

// A parameterised test's name from its parameter's label.
inline constexpr auto parameter_label = [](const auto& info) { return std::string(info.param.label); };

// A fresh directory, removed with everything in it at the end of the test.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory();
    ~ScratchDirectory();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

struct RunningServer {
    Process process;
    std::uint16_t port = 0;
};

// Starts a server on 127.0.0.1 and waits until it serves: until its start-up
// output shows, on its standard output or in the options' output file, or,
// with its standard output closed, until its port is bound. The banner shows
// an IPv6 address in brackets, and a host name as the address given in shown.
// The options of the command line go before the address.
RunningServer start_server(const EditionUnderTest& edition, ProcessOptions options = {},
                           const std::string& address = "127.0.0.1", const std::string& shown = "",
                           const std::vector<std::string>& command_options = {});

// What the server's start-up output is, exactly, for the address it shows:
// the styled banner in colour at a terminal, without colours elsewhere.
std::string startup_output(Edition edition, std::uint16_t port, const std::string& shown = "127.0.0.1",
                           bool terminal = false);

// The time of day in a text replaced by hh:mm:ss, so that lines compare exactly.
std::string mask_times(const std::string& text);

// The relayed line of an edition with the time masked.
std::string expected_line(Edition edition, const std::string& name, const std::string& message);

// A text without its colour sequences, as a client whose output is no
// terminal shows it.
std::string without_colours(const std::string& text);

// The server's welcome to a participant registered under name beside others.
std::string welcome(const std::string& name, std::size_t others);

// Sends a login for name from peer to the server, and takes the welcome it
// draws: its text, or "<none>" when none came. Like a client of this system,
// the peer keeps the session the welcome starts and seals its proof, and
// every later datagram to the server, with it (see UdpPeer); the token is
// kept in *token too when asked for.
std::string log_in(const UdpPeer& peer, std::uint16_t server_port, const std::string& name,
                   std::string* token = nullptr);

// Keeps the session that a welcome from the server at server_port starts,
// and sends its proof; false when the datagram starts none.
bool prove(const UdpPeer& peer, const Datagram& welcome, std::uint16_t server_port);

// The next datagram a real client sends to a test's peer that stands for its
// server, past its logins: the client sends its login again until it is
// welcomed, and then every few seconds.
std::optional<Datagram> next_after_logins(const UdpPeer& server, Millis timeout = PATIENCE);

// The same login as a client of another make sends it (or a forger): the
// welcome's text, its token never sent back.
std::string log_in_unproven(const UdpPeer& peer, std::uint16_t server_port, const std::string& name);

std::string read_file(const std::string& path);

// Settings that put a program in a Latin-1 locale, made for the test run
// (LOCPATH and LC_CTYPE); empty when no locale can be made here.
std::vector<std::string> latin1_locale();

// Waits until the file holds needle.
bool wait_for_file(const std::string& path, std::string_view needle, Millis timeout = PATIENCE);
