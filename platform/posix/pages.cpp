// Whole pages through an anonymous private mapping, unmapped when given back.
#include "platform/os/pages.h"

#include <sys/mman.h>

void *os_pages_get(size_t bytes)
{
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void os_pages_put(void *pages, size_t bytes)
{
    if (pages)
        munmap(pages, bytes);
}
