// The standard descriptors, made safe before a program opens anything.
#pragma once

// Opens /dev/null in place of any of descriptors 0, 1 and 2 that is closed,
// so that no socket or file the program opens later takes one of them: a
// socket as standard output would send everything printed as chat. Returns
// 0, or the error number when one cannot be opened.
int open_standard_descriptors();
