#include "server/console.hpp"

#include "server/client_table.hpp"
#include "protocol/edition.hpp"

#include <cstdio>

namespace {

void console_write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

void print_table_listing()
{
    char field[32];
    for (const ClientRecord& slot : clients) {
        const int length = std::snprintf(field, sizeof field, "%u%u;", static_cast<unsigned>(slot.addr.sin_port),
                                         static_cast<unsigned>(slot.addr.sin_addr.s_addr));
        console_write({field, static_cast<std::size_t>(length)});
    }
}

void print_banner(const char* address_text, int port)
{
    char port_text[16];
    const int length = std::snprintf(port_text, sizeof port_text, "%d", port);
    const std::string_view pieces[] = {SGR_BOLD_BRIGHT_GREEN,
                                       "SERVER STARTED ON ",
                                       SGR_BOLD_BRIGHT_YELLOW,
                                       "IP ",
                                       SGR_BOLD_BRIGHT_WHITE,
                                       address_text,
                                       " ",
                                       SGR_BOLD_BRIGHT_YELLOW,
                                       "PORT ",
                                       SGR_BOLD_BRIGHT_WHITE,
                                       {port_text, static_cast<std::size_t>(length)},
                                       SGR_RESET,
                                       "\n"};
    for (const std::string_view piece : pieces) console_write(piece);
}

void print_echo(std::string_view line)
{
    static constexpr auto MARKER_TEXT = join(SGR_CYAN, "[ i ] ");
    constexpr std::string_view MARKER = MARKER_TEXT;
    // One write of the whole line: the echo is printed once per delivery.
    char echo[MARKER.size() + MESSAGE_SIZE + 1];
    MARKER.copy(echo, MARKER.size());
    const std::size_t length = line.copy(echo + MARKER.size(), MESSAGE_SIZE - 1);
    echo[MARKER.size() + length] = '\n';
    console_write({echo, MARKER.size() + length + 1});
}

void print_receive_failure()
{
    // "receving" as the server has always printed it; scripts that watch its
    // output match these exact bytes.
    console_write("error receving from client\n");
    if constexpr (EDITION == Edition::plain) std::fflush(stdout);
}
