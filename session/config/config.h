// The configuration reader and its value readers.
// option_config reads the configuration file during session start, hands the
// keywords it does not know to od_control.od_config_function, has session
// start finish, then applies the deferred values. The line handler and the
// value readers work without a session, for tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/od_control.h"

struct text_file;

// Built-in word lists, copied into the record's empty table entries.
extern const char *const _config_text[OD_CFG_TEXT_COUNT];
extern const char *const _config_lines[OD_CFG_LINES_COUNT];
extern const char *const _config_colours[OD_COLOUR_NAMES_COUNT];

// The keywords by index: the entry at index i of od_cfg_text triggers action i.
enum config_keyword {
    CFG_NODE = 0,
    CFG_BBSDIR,
    CFG_DOORDIR,
    CFG_LOGFILENAME,
    CFG_DISABLELOGGING,
    CFG_SUNDAYPAGING,
    CFG_MONDAYPAGING,
    CFG_TUESDAYPAGING,
    CFG_WEDNESDAYPAGING,
    CFG_THURSDAYPAGING,
    CFG_FRIDAYPAGING,
    CFG_SATURDAYPAGING,
    CFG_MAXIMUMDOORTIME,
    CFG_SYSOPNAME,
    CFG_SYSTEMNAME,
    CFG_SWAPPINGDISABLE,
    CFG_SWAPPINGDIR,
    CFG_SWAPPINGNOEMS,
    CFG_LOCKEDBPS,
    CFG_SERIALPORT,
    CFG_CUSTOMFILENAME,
    CFG_CUSTOMFILELINE,
    CFG_INACTIVITYTIMEOUT,
    CFG_PAGEDURATION,
    CFG_CHATUSERCOLOUR,
    CFG_CHATSYSOPCOLOUR,
    CFG_FILELISTTITLECOLOUR,
    CFG_FILELISTNAMECOLOUR,
    CFG_FILELISTSIZECOLOUR,
    CFG_FILELISTDESCRIPTIONCOLOUR,
    CFG_FILELISTOFFLINECOLOUR,
    CFG_PERSONALITY,
    CFG_NOFOSSIL,
    CFG_PORTADDRESS,
    CFG_PORTIRQ,
    CFG_RECEIVEBUFFER,
    CFG_TRANSMITBUFFER,
    CFG_PAGEPROMPTCOLOUR,
    CFG_LOCALMODE,
    CFG_POPUPMENUTITLECOLOUR,
    CFG_POPUPMENUBORDERCOLOUR,
    CFG_POPUPMENUTEXTCOLOUR,
    CFG_POPUPMENUKEYCOLOUR,
    CFG_POPUPMENUHIGHLIGHTCOLOUR,
    CFG_POPUPMENUHIGHKEYCOLOUR,
    CFG_NOFIFO,
    CFG_FIFOTRIGGERSIZE,
    // The system's own keywords, after the record's table (_config_own).
    CFG_CONSOLEDIR = OD_CFG_TEXT_COUNT,  // the directory of the nodes' console sockets
    CFG_CHARSET,                         // the caller's character set: cp437, utf8 or auto
};

// The system's own keywords, matched after the record's table by their index
// from CFG_CONSOLEDIR on, so that no keyword of the table moves.
#define CONFIG_OWN_COUNT 2
extern const char *const _config_own[CONFIG_OWN_COUNT];

// Longest piece of a configuration line; a longer line is read as several.
#define CONFIG_PIECE_MAX 256
#define CONFIG_KEYWORD_MAX 32  // a keyword's characters that count

// Reads the configuration file, completes session start and applies the
// deferred values. Runs once per process.
void option_config(void);
// What option_config does once it runs, on the file named: reads it with
// unknown keywords going to the hook, has session start finish, then applies
// the deferred values. It does not note that it ran, so a test can start many
// sessions in one process.
void config_run_reader(const char *filename);
// Fills every empty entry of od_colour_names, od_cfg_lines and od_cfg_text
// from the built-in lists.
void config_fill_tables(void);

// Value readers; each leaves its text unchanged.
uint16_t get_config_unsigned(const char *text);
uint32_t get_config_ulong(const char *text);
uint16_t get_config_hex(const char *text);
int is_true(const char *text);
// Reads one time (up to three numbers joined by ':', '.', ',' or ';') from
// *text into _gt_val and its count into _gt_num_vals, and moves *text to where
// reading stopped. Numbers are held at 32 bits (larger ones read as INT32_MAX)
// so that a sum of times cannot wrap.
void get_next_time(char **text);
extern int32_t _gt_val[3];
extern int _gt_num_vals;

// Forced values, which session start applies while it reads the drop file
// and opens the line. The speed and the port may also come from what the door
// set in od_control before od_init.
extern int16_t _node_number;        // "Node"; -1 none
extern od_flag config_node_auto;    // "Node auto": the lowest free node, when nothing names one
extern uint32_t _forced_bps;        // "LockedBPS"; 1 none
extern uint8_t _forced_port;        // "SerialPort"; 0xFF none
extern char *_final_dir;            // directory to return to ("DoorDir"), or null
extern char forced_sysop_name[40];  // "SysopName", when sysop_name_set
extern od_flag sysop_name_set;
extern char forced_system_name[40];  // "SystemName", when system_name_set
extern od_flag system_name_set;
// Forced "Personality" (read by nothing in this system).
extern char _desired_personality[33];

// --- the reader's pieces, callable without a session (tests, fuzzers)

// Puts the reader's own state back as at load: forced and deferred values,
// the custom drop file closed, _final_dir freed.
void config_reset(void);
// Turns the entries of od_cfg_text and od_cfg_lines into upper case, as the
// reader does once it has a file.
void config_upper_tables(void);
// Notes the hook and today's weekday (from os_wall), as the reader does first.
void config_begin(void);
// Splits a piece of a configuration line as the reader reads it: the
// keyword (CONFIG_KEYWORD_MAX + 1 bytes, upper case, at most 32 characters) and the
// value (CONFIG_PIECE_MAX + 1 bytes, its outer blanks removed). Returns 0 for
// a line that holds nothing but blanks or a comment.
int config_split_line(const char *piece, char *keyword, char *value);
// Handles one piece of a configuration line (at most CONFIG_PIECE_MAX
// characters are looked at; a line feed, carriage return or ';' ends it).
void config_handle_line(const char *piece);
// Reads every piece of an open text file and handles it.
void config_read_text(text_file *tf);
// The same on bytes in memory, read in text mode like the file.
void config_read_buffer(const char *data, size_t len);
// Opens the configuration file by name (any case; else the bare name after
// the last "\\", "/" or ":" in the current directory), upper-cases the word
// tables and handles every line. Returns 1 when a file was read; 0 sets
// od_control.od_error to 4.
int config_read_file(const char *name);
// Applies the deferred values, as the reader does after session start.
void config_apply_deferred(void);
// The weekday that paging-hours lines count for (0 Sunday), noted by
// config_begin.
extern int config_weekday;

// --- what the sysop is told of the file (config_check.cpp)

// The configuration file was named (-c or a bare argument) rather than left
// to its default: a missing one is then a mistake worth telling of.
extern od_flag config_file_named;
// Told of every line the reader cannot take as written (line from 1) and of
// a named file that is not there (line 0): file is the file's name, text what
// is wrong and what the door does instead, without a final period. Null:
// nothing is looked at or said.
extern void (*config_problem_hook)(const char *file, int line, const char *text);
// The keywords the door's hook takes (od_config_function), ended by a null,
// so that they count as known; null: none.
extern const char *const *config_door_keywords;
// The real path of the file the reader read, "" none; and its lines.
extern char config_file_read[4096];
extern int config_file_lines;
// DoorDir as read ("" not set), and the errno of the change of directory to
// it after session start (0 none, or it succeeded).
const char *config_door_dir(void);
extern int config_door_dir_errno;
// Looks at one line the reader has handled (number from 1) and tells
// config_problem_hook what is wrong with it: a keyword no table holds, with
// the nearest known one, or a value its keyword cannot read as written.
void config_check_line(int number, const char *piece);
// Tells config_problem_hook that the named file name is not there.
void config_check_missing(const char *name);
// The known keyword nearest to word (any case) by edit distance, as the
// tables write it; nullptr when none is near enough to be a likely slip.
const char *config_nearest_keyword(const char *word);
