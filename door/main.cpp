// The program's entry; everything it does is in ostrel.cpp. The signals the
// door takes are held from the first instruction until session start puts
// their handlers in, so that a BBS that ends the door the moment it starts it
// still sees the door's own end.
#include "door/ostrel.h"
#include "platform/os/signals.h"

int main(int argc, char *argv[])
{
    signals_hold();
    return ostrel_main(argc, argv);
}
