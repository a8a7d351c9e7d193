// Built as a pace file is, this must not build: the rates either program
// keeps see neither program's folder.
#include "client/line_text.hpp"
#include "pace/due_bucket.hpp"
