// Everything the server writes to its console. Network text reaches it only
// neutralised. Standard output never holds up the relay: output it cannot
// take at once is not shown, and once it takes output again a line says how
// many lines it missed.
//
// The server fuzz target links checks in place of these functions: a change
// of a signature here is a change there too.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string_view>

// Sets up standard output so that writing to it never waits.
void console_start();

// Plain edition: port and address of every slot, as stored, each followed by ";".
void print_table_listing();

void print_banner(const char* address_text, int port);

// Styled edition: a cyan marker, then the relayed line. Echo lines are held
// until console_flush, so that those of one message go out in one write.
void print_echo(std::string_view line);
void console_flush();

void print_receive_failure();

// On standard error: why lines are not logged.
void print_log_failure(const char* log_name, const char* cause);

// On standard error: how many datagrams of a participant went beyond its share.
void print_share_report(const sockaddr_in& participant, std::uint64_t dropped);
