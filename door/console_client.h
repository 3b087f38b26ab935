// `ostrel --console [N]`: the sysop's console of a running node in the
// sysop's own terminal, or the list of the running nodes.
#pragma once

#include <cstdint>

// With node 1 to 65535, attaches to that node's console: its screen drawn
// here as a local console draws it, the sysop's keys sent to the door, the
// shell run here when the door asks; Ctrl-] detaches. With node 0, lists the
// running nodes (node, caller, time left, idle time) on standard output. The
// console directory is the configuration file's ConsoleDir (the file named by
// od_control.od_config_filename), else the door's default. Returns the
// process's exit status: 0 detached, the session ended or the list shown; 1
// the console could not be had, the reason on standard error.
int console_client_main(int32_t node);
