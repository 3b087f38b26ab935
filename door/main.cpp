// The program's entry; everything it does is in ostrel.cpp.
#include "door/ostrel.h"

int main(int argc, char *argv[])
{
    return ostrel_main(argc, argv);
}
