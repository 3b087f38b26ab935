// Drop-file discovery: the candidate names, the node's drop file found by the
// name info_path gives or by a search of info_path, the current directory and
// the directories RA, QUICK, PCB and BBS name (the newest file in the first
// directory with any wins), and the path helpers the search uses. Reading
// what it finds is session start's (start.cpp); the custom drop file's search
// (config/custom.cpp) uses the same search.
#pragma once

#include <cstdint>

#include "session/od_control.h"

#define OD_PATH_SIZE 120  // size of ipath, exitpath and makepath's buffer

// The candidates by index, in drop_file_names; the index also chooses the
// reader, and the lower index wins a tie of time stamps, but DOOR32.SYS wins
// every tie: it alone names the caller's connection, and some BBSs write all
// their drop files at once.
enum drop_file_index {
    DROP_OWN_DORINFO,  // the node's own DORINFOx.DEF
    DROP_DORINFO1,     // DORINFO1.DEF
    DROP_CHAIN,
    DROP_SFDOORS,
    DROP_DOORSYS,
    DROP_CALLINFO,
    DROP_DOOR32,
    DROP_FILE_COUNT
};
#define DROP_NONE 0xFF  // the index of no file: nothing was found
extern const char *drop_file_names[DROP_FILE_COUNT];

// The drop file, or the directory that holds it, the door's command line gave
// (--dropfile); "" none. It takes the place of info_path ("BBSDir"), and may be
// longer than info_path's field. Set before od_init.
extern char option_dropfile[OD_PATH_SIZE];
// The drop file or directory the search starts from: option_dropfile, else
// info_path.
const char *discovery_given_path(void);

// Finds the node's drop file: the file info_path names when it is readable
// and named like a candidate (EXITINFO.BBS is then the current directory's),
// else the search below over the candidates. Returns its drop_file_index or
// DROP_NONE; fills found with its absolute real name and dir with the
// absolute directory EXITINFO.BBS is read from (both OD_PATH_SIZE bytes, left
// as they were when nothing is found). *no_dir is set when the current
// directory's name does not fit dir: no EXITINFO.BBS is then read.
uint8_t discovery_find_drop_file(char *found, char *dir, od_flag *no_dir);

// The directories the search looks in, in order, into dirs, and what named
// each into sources ("-d", "BBSDir", "the current directory", "RA" ...);
// returns how many (at most DISCOVERY_DIRS_MAX).
#define DISCOVERY_DIRS_MAX 6
int discovery_dirs(const char **dirs, const char **sources);
// Why discovery_find_drop_file found nothing, for the sysop, one line at a
// time through say (discovery_explain.cpp): first where it looked, in order,
// and for which names; then each candidate that is there and was passed
// over, and why.
void discovery_explain_none(void (*say)(const char *line));
// Why the drop file at path, found as index, could not be read: it cannot be
// opened, or it ends before a line its format needs.
void discovery_explain_unread(const char *path, uint8_t index, void (*say)(const char *line));
// The format a candidate index stands for, as its file is named ("DOOR32.SYS",
// "DORINFOx.DEF").
const char *discovery_format_name(uint8_t index);

// Looks for any of names in info_path, the current directory and the
// directories RA, QUICK, PCB and BBS name, stopping at the first directory with
// a hit. Returns the index of the chosen name or DROP_NONE; fills found
// (OD_PATH_SIZE bytes) with the file's absolute real name and, when given, dir
// (OD_PATH_SIZE bytes) with its absolute directory.
uint8_t search_for_infofile(const char *const *names, int count, char *found, char *dir);
// The same within one directory: the newest regular readable file at DOS
// two-second resolution; on ties DOOR32.SYS, else the lower index; index 1 is
// skipped once index 0 is found. Over drop_file_names, a directory with
// neither the node's own DORINFO file nor DORINFO1.DEF but exactly one
// DORINFO?.DEF has that one for index 0. Returns the index or DROP_NONE.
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
