// Built-in screen 1 (placeholder until the art lands).
#include "door/screens/screens.h"

extern const char szOstrel_1ASC[] = "Ostrel\r\n";
extern const char szOstrel_1ANS[] = "\x1b[?7h\x1b[255DOstrel\x1b[0m\r\n";
