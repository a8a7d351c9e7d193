// Everything the server writes to its console. Network text reaches it only
// neutralised; output is buffered, flushed only where noted.
//
// The server fuzz target links checks in place of these functions: a change
// of a signature here is a change there too.
#pragma once

#include <string_view>

// Plain edition: port and address of every slot, as stored, each followed by ";".
void print_table_listing();

void print_banner(const char* address_text, int port);

// Styled edition: a cyan marker, then the relayed line.
void print_echo(std::string_view line);

// Plain edition ends it with a flush.
void print_receive_failure();
