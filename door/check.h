// `ostrel --check`: the sysop's test of a setup (door/check.cpp).
#pragma once

// Reads the configuration, finds and reads the drop file, and looks at the
// board list, the screen files, DoorDir and the console directory as a
// session with the same options would, printing one finding a line on
// standard output and a summary last. Touches no file. Returns 0 when the
// setup would serve a caller, 1 when not (any "error:" finding).
int check_main(void);
