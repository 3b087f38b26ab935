// Built-in screen 2 (placeholder until the art lands).
#include "door/screens/screens.h"

extern const char szOstrel_2ASC[] = "Ostrel\r\n";
extern const char szOstrel_2ANS[] = "\x1b[?7h\x1b[255DOstrel\x1b[0m\r\n";
