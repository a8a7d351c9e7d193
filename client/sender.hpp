// The sender thread: every line typed goes to the server as chat datagrams.
#pragma once

#include <cstddef>

struct SenderArguments {
    int socket;        // connected to the server
    std::size_t room;  // bytes of text one chat datagram may carry
};

// The thread's body; takes a SenderArguments and never returns. Ends the
// process at the end of the input and, in the styled edition, on "quit".
void* send_message(void* arguments);
