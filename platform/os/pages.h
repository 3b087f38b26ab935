// Memory taken from the system in whole pages and given back to it whole, for
// a large buffer needed only for a while (the board list's reader): once
// given back it no longer counts against the door, as memory freed to the C
// library's heap may. The system's own calls are platform/posix/pages.cpp's
// and platform/windows/pages.cpp's.
#pragma once

#include <cstddef>

// bytes of zeroed memory, aligned to a page; nullptr when the system has none.
void *os_pages_get(size_t bytes);
// Gives back what os_pages_get(bytes) gave (nullptr: nothing).
void os_pages_put(void *pages, size_t bytes);
