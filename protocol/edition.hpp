// The edition of the program being built. Each program is built once per
// edition; the build defines EDITION_STYLED to 1 or 0.
#pragma once

#include "protocol/protocol.hpp"

#ifndef EDITION_STYLED
#error "define EDITION_STYLED to 1 (styled edition) or 0 (plain edition)"
#endif

inline constexpr Edition EDITION = EDITION_STYLED ? Edition::styled : Edition::plain;
