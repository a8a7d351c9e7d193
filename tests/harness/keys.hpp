// Keys as a terminal sends them, for the tests that type at the editor.
#pragma once

#include <string>

// Spells each key as the bytes an xterm-style terminal sends for it, ready to be typed into a
// program's input.
inline const std::string LEFT = "\033[D";
inline const std::string RIGHT = "\033[C";
inline const std::string UP = "\033[A";
inline const std::string DOWN = "\033[B";
inline const std::string HOME = "\033[H";
inline const std::string END = "\033[F";
inline const std::string DELETE = "\033[3~";
// The second parameter is 1 plus the modifiers, Shift 1, Alt 2 and Control 4: 5 here, 6 with Shift
// too, 3 for Alt.
inline const std::string CTRL_LEFT = "\033[1;5D";
inline const std::string CTRL_RIGHT = "\033[1;5C";
inline const std::string CTRL_DELETE = "\033[3;5~";
inline const std::string CTRL_SHIFT_LEFT = "\033[1;6D";
inline const std::string ALT_RIGHT = "\033[1;3C";
inline const std::string ALT_BACKSPACE = "\033\x7F";
inline const std::string PASTE_START = "\033[200~";
inline const std::string PASTE_END = "\033[201~";
