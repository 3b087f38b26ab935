// Names compared without regard to case, as the system's C library compares
// them in the door's locale: keywords, values, file names. The system's own
// calls are platform/posix/text.cpp's.
#pragma once

#include <cstddef>

// Below zero, zero or above as a sorts before, with or after b, any case.
int text_casecmp(const char *a, const char *b);
// The same over the first n bytes at most.
int text_ncasecmp(const char *a, const char *b, size_t n);
