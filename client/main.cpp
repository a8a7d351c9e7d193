// The chat client: logs in under a username, then sends every typed line to
// the server from its sender thread while this thread prints every line that
// arrives.
#include "client/console_input.hpp"
#include "client/datagram.hpp"
#include "client/line_editor.hpp"
#include "client/line_splitter.hpp"
#include "client/line_text.hpp"
#include "client/screen.hpp"
#include "client/sender.hpp"
#include "client/terminal.hpp"
#include "protocol/command_line.hpp"
#include "protocol/descriptors.hpp"
#include "protocol/edition.hpp"
#include "protocol/failure.hpp"
#include "protocol/text.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr Program CLIENT{"client", EDITION,
                         "Takes part in a chat over UDP through the server at ip and port: sends each\n"
                         "line typed, prints each line of the others.\n"};

// Reads the username line into buffer (USERNAME_SIZE bytes, cleared), keeping
// what fits at a character boundary and dropping the rest of the line.
// Returns its length, or -1 when the input ends before anything was typed.
int read_username(char* buffer)
{
    char typed[USERNAME_SIZE + 1];  // one byte past the limit shows where the cut falls
    std::size_t length = 0;
    int byte = console_next_byte();
    if (byte == END_OF_INPUT) return -1;
    for (; byte != END_OF_INPUT && byte != '\n'; byte = console_next_byte()) {
        if (length < sizeof typed) typed[length++] = static_cast<char>(byte);
    }
    const std::size_t kept = utf8_cut({typed, length}, USERNAME_SIZE - 1);
    std::memcpy(buffer, typed, kept);
    return static_cast<int>(kept);
}

// The prompt, and the column where the username's text starts after it.
struct Prompt {
    std::string_view text;
    int column;
};

Prompt prompt()
{
    if constexpr (EDITION == Edition::styled) {
        static constexpr auto TEXT = join("Enter your username:\n\t", SGR_GREEN);
        return {TEXT, TAB_WIDTH};  // the first tab stop
    } else {
        // "tour" as the plain edition has always printed it; scripts wait for these words.
        return {"Enter tour username:\n", 0};
    }
}

void print_confirmation(std::string_view username)
{
    char line[USERNAME_SIZE + 64];
    std::size_t length = 0;
    const auto add = [&](std::string_view piece) { length += piece.copy(line + length, sizeof line - length); };
    if constexpr (EDITION == Edition::styled) {
        for (const std::string_view piece : {std::string_view(SGR_RESET), std::string_view("Your username: "),
                                             std::string_view(SGR_GREEN), username, std::string_view(SGR_RESET)}) {
            add(piece);
        }
    } else {
        add("Your username: ");
        add(username);
    }
    add("\n");
    terminal_write({line, length});
}

}  // namespace

int main(int argc, char** argv)
{
    if (!open_standard_descriptors()) return EXIT_FAILED;
    // Like any filter, the client ends when the reader of its output has gone,
    // even when started with SIGPIPE ignored.
    signal(SIGPIPE, SIG_DFL);

    Endpoint server;
    if (const std::optional<int> status = parse_command_line(argc, argv, CLIENT, &server)) return *status;

    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket < 0) return startup_failure("[-] socket error");
    // Connected, the socket takes datagrams from the server alone, and every
    // datagram it sends goes to the server.
    if (connect(socket, reinterpret_cast<const sockaddr*>(&server.address), sizeof server.address) < 0) {
        return startup_failure("[-] connect error");
    }

    // At a terminal the client edits lines itself, so arriving lines never break the one being typed.
    const bool editing = terminal_start();
    terminal_write(prompt().text);
    if (editing) editor_start(prompt().column, EDITION == Edition::styled ? SGR_GREEN : "");
    char username[USERNAME_SIZE] = {};
    const int username_length = read_username(username);
    if (username_length < 0) end_session();
    send_datagram(socket, username, sizeof username);
    print_confirmation({username, static_cast<std::size_t>(username_length)});

    static SenderArguments sender;
    sender = {socket, chat_text_room(static_cast<std::size_t>(username_length))};
    pthread_t thread;
    const int failure = pthread_create(&thread, nullptr, send_message, &sender);
    if (failure != 0) return startup_failure("[-] thread error", failure);

    char buffer[MESSAGE_SIZE];
    for (;;) {
        // A failed receive (the server not there yet) shows nothing; the next one waits.
        if (receive_datagram(socket, buffer, sizeof buffer) < 0) continue;
        screen_show_received(buffer, received_text(buffer, sizeof buffer).size());
    }
}
