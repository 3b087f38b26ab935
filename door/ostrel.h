// The door's own logic: entry, menu, searches, paged output, colour hook.
#pragma once

#include <cstdint>

int ostrel_main(int nArgCount, char *apszArg[]);
