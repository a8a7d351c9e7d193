/*
 * Runs real server processes for tests and speaks to them as a client over UDP. start_server
 * spawns a server on a free port and waits until it serves. log_in then sends a login and, through
 * prove, stores the session from the welcome in the peer, which later sealed sends rely on. The
 * text helpers build the exact output expected, with times masked and colours removed so that
 * strings compare whole. Files and the port are polled until a timeout, since servers run beside
 * the test.
 */
#include "tests/harness/chat.hpp"

#include "protocol/answers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

ScratchDirectory::ScratchDirectory()
{
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable string, and
    // path is taken only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
}

ScratchDirectory::~ScratchDirectory()
{
    // With an error code, remove_all reports a failure instead of throwing, and an exception
    // leaving a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string startup_output(Edition edition, std::uint16_t port, const std::string& shown, bool terminal)
{
    if (edition == Edition::plain) {
        std::string listing;
        for (int slot = 0; slot < 64; ++slot) listing += "00;";
        return listing;
    }
    if (!terminal) return "SERVER STARTED ON IP " + shown + " PORT " + std::to_string(port) + "\n";
    return "\033[1;92mSERVER STARTED ON \033[1;93mIP \033[1;97m" + shown + " \033[1;93mPORT \033[1;97m" +
           std::to_string(port) + "\033[0m\n";
}

RunningServer start_server(const EditionUnderTest& edition, ProcessOptions options, const std::string& address,
                           const std::string& shown, const std::vector<std::string>& command_options)
{
    const std::string banner_address = !shown.empty()                           ? shown
                                       : address.find(':') != std::string::npos ? "[" + address + "]"
                                                                                : address;
    // The port is chosen free but can be taken before the server binds it: try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        RunningServer server;
        server.port = free_udp_port();
        std::vector<std::string> argv{edition.server};
        argv.insert(argv.end(), command_options.begin(), command_options.end());
        argv.push_back(address);
        argv.push_back(std::to_string(server.port));
        server.process = spawn(argv, options);
        std::string startup = startup_output(edition.edition, server.port, banner_address, options.terminal);
        // A terminal turns each line feed into a carriage return and a line feed.
        if (options.terminal && !startup.empty() && startup.back() == '\n') startup.insert(startup.size() - 1, "\r");
        // With standard output closed there is no banner to read, so the port is polled instead.
        // That wait also ends when the process exits, which is why the status is tested before the
        // server is returned.
        const bool serving =
            options.closed_descriptor == 1
                ? wait_until([&] { return udp_port_bound(server.port) || wait_exit(server.process, 0ms); })
            : options.output_file.empty() ? wait_for_output(server.process, startup)
                                          : wait_for_file(options.output_file, startup);
        if (serving && !server.process.status) return server;
        // A server that failed to bind may still be ending; it gets half a second before its error
        // text decides between another port and a reported failure.
        wait_exit(server.process, 500ms);
        if (server.process.err.find("bind error") == std::string::npos) {
            ADD_FAILURE() << "the server did not start: " << server.process.out << server.process.err;
            return server;
        }
    }
    ADD_FAILURE() << "no free port for the server";
    return {};
}

std::string without_colours(const std::string& text)
{
    static const std::regex colour("\033\\[[0-9;]*m");
    return std::regex_replace(text, colour, "");
}

std::string mask_times(const std::string& text)
{
    // Seconds run to 69 in the pattern, so a leap second's 60 is masked too. Every match is
    // replaced, also one inside a message.
    static const std::regex time("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]");
    return std::regex_replace(text, time, "hh:mm:ss");
}

std::string expected_line(Edition edition, const std::string& name, const std::string& message)
{
    if (edition == Edition::plain) return name + " [hh:mm:ss] : " + message;
    return "\033[0;32m" + name + "\033[0;34m [ hh:mm:ss ] \033[0m: \033[1;33m" + message + "\033[0m";
}

std::string welcome(const std::string& name, std::size_t others)
{
    return "[+] logged in as " + name + " (others here: " + std::to_string(others) + ")";
}

std::string log_in(const UdpPeer& peer, std::uint16_t server_port, const std::string& name, std::string* token)
{
    peer.send_to(server_port, padded(name, USERNAME_SIZE));
    const std::optional<Datagram> answer = peer.receive();
    if (!answer) return "<none>";
    // An answer that starts no session leaves the peer as it was, and its text is still returned
    // for the test to compare.
    prove(peer, *answer, server_port);
    if (token != nullptr) *token = peer.token;
    return text_of(answer->bytes);
}

bool prove(const UdpPeer& peer, const Datagram& welcome, std::uint16_t server_port)
{
    if (!welcome.sealed || welcome.seal.kind != SealKind::welcome) return false;
    // The session is stored before the proof is sent, because send_sealed is given neither token
    // nor run and seals with what the peer holds.
    peer.token = seal_token(welcome.seal);
    peer.run = welcome.seal.run;
    peer.server_port = server_port;
    peer.send_sealed(server_port, SealKind::proof, "");
    return true;
}

std::optional<Datagram> next_after_logins(const UdpPeer& server, Millis timeout)
{
    for (;;) {
        std::optional<Datagram> d = server.receive(timeout);
        // Logins are known by their size alone, so other datagrams of exactly USERNAME_SIZE bytes
        // are skipped too. The timeout starts again after each one skipped.
        if (!d || d->bytes.size() != USERNAME_SIZE) return d;
    }
}

std::string log_in_unproven(const UdpPeer& peer, std::uint16_t server_port, const std::string& name)
{
    peer.send_to(server_port, padded(name, USERNAME_SIZE));
    const std::optional<Datagram> answer = peer.receive();
    return answer ? text_of(answer->bytes) : "<none>";
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as empty, so wait_for_file can start polling before the
    // program has created it.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool wait_for_file(const std::string& path, std::string_view needle, Millis timeout)
{
    return wait_until([&] { return read_file(path).find(needle) != std::string::npos; }, timeout);
}

std::vector<std::string> latin1_locale()
{
    // Made once, in a directory that lasts as long as the test program.
    static const ScratchDirectory directory;
    // The result is kept, so localedef runs once and a failure is not tried again.
    static const bool made = [] {
        const std::string command =
            "localedef -i en_US -f ISO-8859-1 " + directory.file("en_US.ISO-8859-1") + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }();
    if (!made) return {};
    // LOCPATH names the parent directory and LC_CTYPE the entry in it, so the name must match the
    // one given to localedef.
    return {"LOCPATH=" + directory.path, "LC_CTYPE=en_US.ISO-8859-1"};
}
