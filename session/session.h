// The two calls that frame a session, od_init and od_exit, and the module
// state that session start, the configuration reader, the supervision and the
// exit path share. Each variable is defined in the file that owns it (named
// beside it).
#pragma once

#include <cstdint>

#include "session/od_control.h"

void od_init(void);
// Ends the session and the process with errorlevel; with hangup set the line
// is hung up first. Returns only when run from the end-of-process guard.
void od_exit(int16_t errorlevel, od_flag hangup);

// session.cpp
extern od_flag inited;                 // a session has been started and not ended

// dropfile/start.cpp: session start
#define OD_PATH_SIZE 120               // size of ipath, exitpath and makepath's buffer
extern od_flag _is_callback;           // the configuration reader is running
extern od_flag _called_from_config;    // the reader's call that completes session start
extern int32_t door_start;             // os_now() when session start ran
extern char ipath[OD_PATH_SIZE];       // full name of the drop file in use
extern char exitpath[OD_PATH_SIZE];    // directory of the drop file; "" = current
extern char *storestr[25];             // kept drop-file lines, 81 bytes each
extern uint32_t _file_bps;             // the drop file's own speed, for the write-back
extern od_flag _preset;                // the end-of-process guard is not registered yet
extern od_flag start_done;             // session start has finished (the guard may act)
extern const char *drop_file_names[6]; // the candidates; entry 0 the node's own DORINFO name
void session_start(void);              // steps 3 to 15 of session start
void finish_init(void);
// Looks for any of names in info_path, the current directory and the
// directories RA, QUICK, PCB and BBS name, stopping at the first directory with
// a hit. Returns the index of the chosen name or 0xFF; fills found (OD_PATH_SIZE
// bytes) with the file's absolute real name and, when given, dir (OD_PATH_SIZE
// bytes) with its absolute directory.
uint8_t search_for_infofile(const char *const *names, int count, char *found, char *dir);
// The same within one directory: the newest regular readable file at DOS
// two-second resolution, the lower index on ties; index 1 is skipped once
// index 0 is found. Returns the index or 0xFF.
uint8_t search_in_dir(const char *const *names, int count, char *found, const char *dir);
// dir and name joined with "/" (none when dir is empty or ends with a
// separator), in a static buffer the next call overwrites; "" when the result
// would not fit OD_PATH_SIZE bytes.
const char *makepath(const char *dir, const char *name);
// 0 when path names a file usable in mode (0 exists, 2 write, 4 read, other
// read and write), else -1; a directory passes only mode 0.
int _accessmode(const char *path, int mode);
// 1 when text ends with tail, ignoring case, else 0.
int _strmatchtail(const char *text, const char *tail);

// dropfile/exitpath.cpp: the exit path
extern od_flag _preorexit;             // the exit path runs from the guard
// The exit path's steps, in order, once per process (od_exit calls it).
// Returns only when run from the end-of-process guard or while already running.
void exitpath_run(int16_t errorlevel, od_flag hangup);
void exitpath_reset(void);             // a new session may run the exit path again
void _preexit(void);                   // the end-of-process guard
// A SIGTERM, SIGINT or SIGQUIT was taken: write back once, then end the
// process by that signal.
void session_end_by_signal(int sig);

// config/config.cpp: forced values of the configuration
extern int16_t _node_number;           // -1 none
extern uint32_t _forced_bps;           // 1 none
extern uint8_t _forced_port;           // 0xFF none
extern char *_final_dir;               // directory to return to ("DoorDir"), or null
extern char forced_sysop_name[40];
extern od_flag sysop_name_set;
extern char forced_system_name[40];
extern od_flag system_name_set;

// supervise/kernel.cpp
extern int16_t start_remaining;        // user_timelimit before the cap
extern uint8_t _exitreason;            // why the supervision ended the session
