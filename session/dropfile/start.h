// Session start after the configuration (start.cpp): its steps, and the state
// it leaves for the exit path, the readers and the guard: the drop file in
// use and its directory, the kept lines, the drop file's own speed, the start
// time and whether start has finished. Finding the drop file is discovery's
// (discovery.h).
#pragma once

#include <cstdint>

#include "session/dropfile/discovery.h"
#include "session/od_control.h"

extern int32_t door_start;           // os_now() when session start ran
extern char ipath[OD_PATH_SIZE];     // full name of the drop file in use
extern char exitpath[OD_PATH_SIZE];  // directory of the drop file; "" = current
extern char *storestr[25];           // kept drop-file lines, 81 bytes each
extern uint32_t _file_bps;           // the drop file's own speed, for the write-back
extern od_flag _preset;              // the end-of-process guard is not registered yet
extern od_flag start_done;           // session start has finished (the guard may act)
extern int32_t option_node;          // the node the command line gave (--node); -1 none
#define OPTION_NODE_AUTO -2          // option_node for -n auto: the lowest free node
extern od_flag start_node_given;     // --node or TASK gave the node number

void session_start(void);  // steps 3 to 15 of session start
// Reads the drop file at ipath with the reader of its drop_file_index into
// od_control; 0 read, -1 when it cannot be opened or ends before a line its
// format needs. Nothing is written.
int start_read_drop_file(uint8_t index);
void finish_init(void);
