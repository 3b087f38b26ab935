// The door's command line: one table of options (long names, short letters,
// read as the GNU tools read theirs by a reader of the door's own), beside the
// older rule that a bare first argument names the configuration file. What
// it reads goes where session start and the line look for it: the
// configuration file's name, the drop file or its directory, the node, a
// local session, and the line's socket, connect-back address, telnet,
// character set and whether a socket line leaves its terminal to the console.
// What those do is theirs; this file only reads and checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What a command line asks for.
enum options_result {
    OPTIONS_RUN,      // a session: the values are stored
    OPTIONS_CONSOLE,  // --console: the configuration file's name and option_console_node are stored
    OPTIONS_CHECK,    // --check: stored as for OPTIONS_RUN, and option_check set
    OPTIONS_HELP,     // -h, --help
    OPTIONS_VERSION,  // -V, --version
    OPTIONS_BAD       // a bad option, value or argument: the error line says which
};

#define OPTIONS_ERROR_SIZE 320  // the error line's buffer, NUL included
#define OPTIONS_DEFAULT_CONFIG "OSTREL.CFG"

// Reads argv (argc words, argv[0] the program) and, when it is good and asks
// for a session, stores what it gave. Stored on OPTIONS_RUN and OPTIONS_CHECK: the
// configuration file's name (the first bare argument or -c, else
// OSTREL.CFG), option_dropfile, option_node (OPTION_NODE_AUTO for
// "-n auto") and the line's five options (each
// "none" or its default when not given), and od_force_local set for --local
// (left as it was otherwise). On OPTIONS_CONSOLE the configuration file's
// name and option_console_node. Nothing is stored otherwise. On OPTIONS_BAD,
// error (size bytes) holds one line, without a line end, naming the word at
// fault. May be called again: each call reads afresh. argv is left as it is.
options_result options_parse(int argc, char *argv[], char *error, size_t size);

// The usage text, every option on one screen.
void options_usage(FILE *to);

// "Ostrel <version>" and a line end.
void options_version(FILE *to);

// --console's node (its value, else -n's), 0 for the list of running nodes.
extern int32_t option_console_node;
// --check was given: the setup is tested, no session runs (door/check.cpp).
extern int option_check;

// Reads the command line as options_parse does and returns when it asks for
// a session or a console (which it answers). Otherwise the process ends here with status 0: --help prints the
// usage and --version the version on standard output; a bad command line
// prints "Critical Error [Ostrel]: " with its error line on standard error,
// then the usage there too when standard error is a log (not the caller's).
options_result options_take(int argc, char *argv[]);
