// Built as a server file is, this must not build: the server's sources see
// the shared folders and their own, never the client's.
#include "client/line_text.hpp"
#include "server/client_table.hpp"
