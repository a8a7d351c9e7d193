// Built as a protocol file is, this must not build: what both programs agree
// on sees neither program's folder.
#include "client/line_text.hpp"
#include "protocol/text.hpp"
