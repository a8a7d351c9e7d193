// Built as a client file is, this must not build: the client's sources see
// the shared folder and their own, never the server's.
#include "client/line_text.hpp"
#include "server/client_table.hpp"
