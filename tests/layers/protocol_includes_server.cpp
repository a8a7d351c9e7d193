// Built as a protocol file is, this must not build: what both programs agree
// on sees neither program's folder.
#include "protocol/text.hpp"
#include "server/client_table.hpp"
