// The text drop files: one reader per format (DORINFOx.DEF, CHAIN.TXT,
// SFDOORS.DAT, DOOR.SYS in both forms, CALLINFO.BBS) that fills od_control,
// the writers of the three formats written back, toname, and the kept lines
// (storestr, owned by session start, plus what the readers hold beyond it).
// Finding and opening the file is session start's; calling a writer is the
// exit path's. The shared line helpers (df_*) live in dropfile_common.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

// Each reader takes the open file, fills od_control, sets od_info_type and
// closes the file (text_close). Returns 0 when read, -1 when the file ended
// before a line it needs; the values taken until then stay.
int read_dorinfo(text_file *tf);    // format code 0
int read_chain(text_file *tf);      // 3
int read_sfdoors(text_file *tf);    // 4
int read_doorsys(text_file *tf);    // 6 or 10 the long form, 7 the five-line form
int read_callinfo(text_file *tf);   // 5

// Each writer replaces the file at path whole (files_replace) with its lines
// from od_control and the kept lines, ending them as the file read ended them.
// Returns 0 written, -1 not (the old file stays whole).
int write_chain(const char *path);
int write_sfdoors(const char *path);
int write_doorsys(const char *path);  // by od_info_type: 6 and 10 the long form, 7 the five-line form

// Builds in memory what the writer of the format in od_info_type (3, 4, 6, 7
// or 10) would write: *out (malloc'd, the caller frees) of *len bytes.
// Returns 0, or -1 for a format that is not written back or when memory ran out.
int dropfile_build(char **out, size_t *len);

// Puts a name into name form in place: lower case, the first letter and every
// letter after a space upper case, a final line feed removed. Only A to Z change.
void toname(char *name);

// Frees what the readers kept beyond storestr (long kept lines, lines after
// the last line a format reads) and the EXITINFO.BBS record buffers.
void dropfile_forget(void);

// ---- Shared by the format files (dropfile_common.cpp) ----

#define DF_LINE_MAX 254    // characters of one line the readers take, line end included
#define DF_KEPT_SLOTS 25   // storestr[0..24]
#define DF_CTRL_Z '\x1a'   // ends a file read in text mode

// The kept slot of a line: its index in the format's list of kept lines, or -1.
int df_slot_of(const uint8_t *kept, size_t count, int line);
// Begins a read: forgets what an earlier read kept and empties the kept slots.
void df_begin(void);
// Ends a read: records the line ends the file used and closes it.
void df_end(text_file *tf);

// Reads one line into buf (limit + 2 bytes, room for df_as_kept): at most
// limit characters are taken; the rest of a longer line is read and dropped.
// buf receives the text without its line end, cut at any NUL byte. Returns 0
// when the file has ended, 1 for a line that ended with a line feed (where
// its dropped rest ended, for a longer one), 2 for a last line without one.
int df_read(text_file *tf, char *buf, int limit);
// Turns a line df_read gave (r its answer) into its kept form: with its line
// end when it had one, and with one when its text is empty (a last line that
// held only a NUL byte), so that the line is still there when written back.
void df_as_kept(char *buf, int r);
// Reads a line and keeps it verbatim in kept slot `slot`; 0 when the file has ended.
int df_keep(text_file *tf, int slot);
// Keeps text (with its line end, if any) in slot.
void df_keep_text(int slot, const char *text);
// The kept text of a slot ("" when nothing was kept there).
const char *df_kept(int slot);

// Lists of lines kept whole on the heap, written back as read. DF_LIST_TAIL:
// the lines after the last line a format reads; DF_LIST_MIDDLE: DOOR.SYS lines
// that were skipped between lines 23 and 24; DF_LIST_REST: DOOR.SYS lines 32 on
// as read, written back as they were when the file ended before line 52.
enum { DF_LIST_TAIL, DF_LIST_MIDDLE, DF_LIST_REST, DF_LISTS };
#define DF_LIST_MAX 10000  // lines a list holds; a file with more is not written back
// Adds a line to a list. A line that cannot be kept (the list is full, or
// memory ran out) makes every later write-back of this file fail, so that the
// BBS's file is left whole rather than written back without it.
void df_list_add(int list, const char *text);
int df_list_count(int list);
const char *df_list_line(int list, int i);
// Reads every remaining line of the file into list.
void df_keep_rest(text_file *tf, int list);

// Number conversion: blanks skipped, a sign allowed, digits until the first
// other character; no digits give 0. Returns the low 32 bits.
uint32_t df_number(const char *s);
// Minutes of time left from a number read as df_number reads it, divided by
// per (60 for seconds), held to what the 16-bit record can hold however many
// digits there are: a BBS that writes 65535 for "unlimited" gives 32767
// minutes, never a wrap to a negative time.
int16_t df_minutes(const char *s, int per);
// Port from a COM line or a bare COM number, leading blanks skipped as in a
// number: "COM1", "1" and " 1" give 0, "COM10:" gives 9, "COM0", "-1" and a
// text without a COM number give -1.
int8_t df_com_port(const char *s);
// 1 when s begins with T or t, else 0.
int8_t df_flag_t(const char *s);
// Copies the first n characters of src into dst (dst_size bytes).
void df_first(char *dst, size_t dst_size, const char *src, size_t n);
// Turns the letters a to z of s into capitals, in place.
void df_upper(char *s);

// The new contents of a file, built in memory before files_replace.
struct df_out {
    char *data;
    size_t len, cap;
    int failed;     // memory ran out: nothing is written
    int crlf;       // end lines with CR LF (else LF alone)
};
void df_out_begin(df_out *o);
// Appends formatted text; every "\n" in it becomes the file's line end.
void df_printf(df_out *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends a kept line or text as read ("\n" becomes the file's line end).
void df_put(df_out *o, const char *text);
// Appends a text field and a line end ("%s\n"); a line end or a Ctrl-Z inside
// the text (an EXITINFO.BBS record can hold either) becomes a blank, so that
// no field can add a line to the file or end it for a reader in text mode.
void df_put_field(df_out *o, const char *text);
// Appends every line of a list.
void df_put_list(df_out *o, int list);
// Hands the contents to files_replace and frees them; returns 0 or -1.
int df_out_finish(df_out *o, const char *path);
// Hands the contents to the caller (*out, *len); returns 0, or -1 (freed) when
// memory ran out.
int df_out_take(df_out *o, char **out, size_t *len);

// The lines of each format written back, into o (chain.cpp, sfdoors.cpp,
// doorsys.cpp); doorsys_build answers -1 for a code that is not DOOR.SYS.
void chain_build(df_out *o);
void sfdoors_build(df_out *o);
int doorsys_build(df_out *o);
