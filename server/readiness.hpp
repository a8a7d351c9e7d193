// Telling the service manager that the server serves: the datagram of
// sd_notify(3), NAME=value lines sent to the AF_UNIX socket that
// NOTIFY_SOCKET names, a path or, after '@', a name in the abstract
// namespace. Under Type=notify a start counts as done only once told, so a
// server that cannot bind fails its start rather than passing it.
#pragma once

// Sends state ("READY=1\nSTATUS=...") to the socket NOTIFY_SOCKET names.
// Returns 0 once sent, and when nothing listens (NOTIFY_SOCKET unset or
// empty: the server was not started by a service manager); otherwise the
// error number of the failure.
int notify_service_manager(const char* state);
