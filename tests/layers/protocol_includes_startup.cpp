// Built as a protocol file is, this must not build: what both programs agree
// on, the addresses of every datagram among it, sees nothing of start-up.
#include "protocol/address.hpp"
#include "startup/failure.hpp"
