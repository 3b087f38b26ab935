// Whole pages reserved and committed at once, released whole when given back.
#include "platform/os/pages.h"

#include <windows.h>

void *os_pages_get(size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void os_pages_put(void *pages, size_t bytes)
{
    (void)bytes;  // a release takes the whole reservation
    if (pages)
        VirtualFree(pages, 0, MEM_RELEASE);
}
