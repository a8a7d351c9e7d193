// The client's one loop: it owns the terminal. It waits in one poll on the
// standard input, the socket and the signals, reads the username and logs
// in, then reads keys or lines, sends them in paced pieces, shows what
// arrives and keeps the client logged in, until the input ends, the styled
// edition's "quit", or a signal.
#pragma once

#include "client/own_log.hpp"
#include "startup/command_line.hpp"
#include "startup/endpoint.hpp"

// Runs the chat on a socket connected to the server; editing when the client
// edits the typed line at a terminal; under the options' username when one
// was given (at most 49 bytes, one line), else under the first line typed;
// with every line shown in the log (whose file is -1 for none).
// Returns the exit status.
int run_chat_loop(int socket, const Endpoint& server, bool editing, const Options& options, const OwnLog& log);
