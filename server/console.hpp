// Everything the server writes to its console, standard output and standard
// error alike. Network text reaches it only neutralised. Neither ever holds
// up the relay, the echo or the log: output a stream cannot take at once is
// not shown, and once it takes output again a line says how many lines it
// missed.
//
// The server fuzz target links checks in place of these functions: a change
// of a signature here is a change there too.
#pragma once

#include "server/client_table.hpp"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Sets up standard output and standard error so that writing to them never waits.
void console_start();

// Plain edition, at start: port and address of every slot, as stored, each followed by ";".
void print_table_listing(const ClientRecord* table, std::size_t count);

// On standard error, when the operator asks: each slot taken, with its name,
// address, lines relayed, datagrams dropped beyond its share and without its
// seal, whether it proved, the address that claims its name or that it moves
// to; how many are taken, and how many deliveries the system had no route for.
void print_roster(const ClientRecord* table, std::size_t count, std::uint64_t skipped_deliveries);

void print_banner(const char* address_text, int port);

// On standard error, after a host name was given to bind: the address bound,
// and how many the name has.
void print_bound_name(const char* name, const Address& bound, std::size_t addresses);

// Styled edition: a cyan marker, then the relayed line. Echo lines are held
// until console_flush, so that those of one message go out in one write.
void print_echo(std::string_view line);
void console_flush();

void print_receive_failure();

// Whether a stream holds output it could not take, or owes the line that
// tells of missed lines; console_retry then tries again, without waiting.
bool console_owes_output();
void console_retry();

// On standard error, after SIGHUP under the service: what was reloaded, and
// what takes a restart.
void print_reloaded();

// On standard error: this host's addresses cannot be read, for the reason
// of the error number, so that every datagram that claims the server's port
// is dropped as its own.
void print_host_addresses_unread(int error);

// On standard error: the service manager could not be told that the server
// serves, for the reason of the error number.
void print_readiness_untold(int error);

// On standard error: the wait for the socket failed, with the system's reason.
void print_wait_failure(int error);

// On standard error: why lines are not logged.
void print_log_failure(const char* log_name, const char* cause);

// On standard error: how many datagrams of a participant went beyond its share.
void print_share_report(const Address& participant, std::uint64_t dropped);

// On standard error: how many datagrams came from a proven participant's
// address without its seal, dropped as anyone's who writes its address.
void print_unsealed_report(const Address& participant, std::uint64_t count);

// On standard error: a participant sent back this server's own lines, as a
// relay does, and was freed.
void print_relay_freed(const Address& participant);
