// The sender thread: every line typed goes to the server as chat datagrams.
#pragma once

#include <cstddef>

struct SenderArguments {
    int socket;        // connected to the server
    std::size_t room;  // bytes of text one chat datagram may carry
};

// Bytes of text per chat datagram for a username of this length, so that no
// server ever has to cut the relayed line.
std::size_t chat_text_room(std::size_t username_length);

// The thread's body; takes a SenderArguments and never returns. Ends the
// process at the end of the input and, in the styled edition, on "quit".
void* send_message(void* arguments);
