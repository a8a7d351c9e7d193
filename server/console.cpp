#include "console.hpp"

#include "client_table.hpp"
#include "edition.hpp"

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
    console_write(SGR_CYAN);
    console_write("[ i ] ");
    console_write(line);
    console_write("\n");
}

void print_receive_failure()
{
    console_write("error receving from client\n");
    if constexpr (EDITION == Edition::plain) std::fflush(stdout);
}
