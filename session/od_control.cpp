// The one definition of the session record. Zero at load: texts empty, flags
// false, numbers 0, hooks and text pointers null.
#include "session/od_control.h"

od_control_t od_control;
