// The text drop files: one reader per format (DORINFOx.DEF, CHAIN.TXT,
// SFDOORS.DAT, DOOR.SYS in both forms, CALLINFO.BBS, DOOR32.SYS) that fills
// od_control, the writers of the four formats written back, toname, and the kept lines
// (storestr, owned by session start, plus what the readers hold beyond it).
// Each format is a table with a row per line (df_line) that one walker reads
// and writes; the shared helpers (df_*) live in dropfile_common.cpp. Finding
// and opening the file is session start's; calling a writer is the exit path's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/files.h"
#include "session/od_control.h"

// Each reader takes the open file, fills od_control, sets od_info_type and
// closes the file (text_close). Returns 0 when read, -1 when the file ended
// before a line it needs; the values taken until then stay.
int read_dorinfo(text_file *tf);   // OD_INFO_DORINFO
int read_chain(text_file *tf);     // OD_INFO_CHAIN
int read_sfdoors(text_file *tf);   // OD_INFO_SFDOORS
int read_doorsys(text_file *tf);   // OD_INFO_DOORSYS_PART or _FULL the long form, _SHORT the five-line form
int read_callinfo(text_file *tf);  // OD_INFO_CALLINFO
// OD_INFO_DOOR32; -1 for a file of fewer than 9 lines. The file is held as
// read until the write-back (or dropfile_forget).
int read_door32(text_file *tf);

// Each writer replaces the file at path whole (files_replace) with its lines
// from od_control and the kept lines, ending them as the file read ended them.
// Returns 0 written, -1 not (the old file stays whole).
int write_chain(const char *path);
int write_sfdoors(const char *path);
int write_doorsys(const char *path);  // by od_info_type: DOOR.SYS in the form it was read
// The file as read with line 9, the time left, in the unit it was read in;
// every other byte as the BBS wrote it.
int write_door32(const char *path);

// Builds in memory what the writer of the format in od_info_type (CHAIN.TXT,
// SFDOORS.DAT, either DOOR.SYS or DOOR32.SYS) would write: *out (malloc'd, the caller frees) of *len bytes.
// Returns 0, or -1 for a format that is not written back or when memory ran out.
int dropfile_build(char **out, size_t *len);

// Puts a name into name form in place: lower case, the first letter and every
// letter after a space upper case, a final line feed removed. Only A to Z change.
void toname(char *name);

// Frees what the readers kept beyond storestr (long kept lines, lines after
// the last line a format reads, the DOOR32.SYS read) and the EXITINFO.BBS
// record buffers.
void dropfile_forget(void);

// ---- Shared by the format files (dropfile_common.cpp) ----

#define DF_LINE_MAX 254   // characters of one line the readers take, line end included
#define DF_KEPT_SLOTS 25  // storestr[0..24]
#define DF_CTRL_Z '\x1a'  // ends a file read in text mode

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
// Keeps text (with its line end, if any) in slot.
void df_keep_text(int slot, const char *text);
// The kept text of a slot ("" when nothing was kept there).
const char *df_kept(int slot);

// Lists of lines kept whole on the heap, written back as read. DF_LIST_TAIL:
// the lines after the last line a format reads; DF_LIST_MIDDLE: DOOR.SYS lines
// that were skipped between lines 23 and 24; DF_LIST_REST: the lines after a
// format's required ones as read (DOOR.SYS lines 32 on), written back as they
// were when the file ended before the format's last line.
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
    int failed;  // memory ran out: nothing is written
    int crlf;    // end lines with CR LF (else LF alone)
};
void df_out_begin(df_out *o);
// Appends formatted text; every "\n" in it becomes the file's line end.
void df_printf(df_out *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends a kept line or text as read ("\n" becomes the file's line end).
void df_put(df_out *o, const char *text);
// Appends n bytes, NUL bytes included, as df_put does; with crlf clear they
// go in unchanged.
void df_put_bytes(df_out *o, const char *bytes, size_t n);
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
// doorsys.cpp, door32.cpp); doorsys_build answers -1 for a code that is not
// DOOR.SYS; door32_build marks o failed when no whole DOOR32.SYS is held.
void chain_build(df_out *o);
void sfdoors_build(df_out *o);
int doorsys_build(df_out *o);
void door32_build(df_out *o);
// Frees the DOOR32.SYS read (dropfile_forget).
void door32_forget(void);

// ---- The format tables (dropfile_common.cpp walks them) ----

// What a line holds, and so how it is read and written back.
enum df_kind : uint8_t {
    DFK_KEPT,     // kept as read (line end and all) and written back so
    DFK_UNUSED,   // read and dropped
    DFK_NUM,      // a number (df_number), its low n bits into the field; written unsigned
    DFK_SNUM,     // the same, written signed: 65535 in 16 bits goes back as -1
    DFK_MINUTES,  // time left in minutes (df_minutes, held to 16 bits); written signed
    DFK_TEXT,     // the first n characters; written as they stand
    DFK_NAME,     // the first n characters as a name (toname); written as they stand
    DFK_CAPS,     // as DFK_NAME; written in capitals, which the field itself takes
    DFK_FLAG,     // 1 when the line begins with T or t, else 0; written TRUE or FALSE
    DFK_SPECIAL,  // a rule of the line's own: take reads it, put writes it
};

// Which way a line goes: read into the session, written back, or both. A line
// not read is still read past. DF_SLOT gives it a kept slot: DF_KEPT lines and
// the special lines that keep theirs.
enum { DF_R = 1, DF_W = 2, DF_RW = 3, DF_SLOT = 4 };

struct df_format;

// A line as the walker hands it to its row.
struct df_in {
    const df_format *format;     // the format read
    text_file *tf;               // the file, for a rule that reads on (DOOR.SYS line 24)
    int r;                       // df_read's answer; a rule that reads on sets it (0: the file ended)
    int slot;                    // the line's kept slot, -1 when it has none
    char text[DF_LINE_MAX + 2];  // the line without its line end (room for df_as_kept)
};
typedef void (*df_take_fn)(df_in *in);
typedef void (*df_put_fn)(df_out *o, int slot);

// One line of a format.
struct df_line {
    uint8_t line;  // from 1
    uint8_t kind;  // df_kind
    uint8_t n;     // DFK_NUM, DFK_SNUM, DFK_MINUTES, DFK_FLAG: the field's bits; texts: characters taken
    uint8_t dir;   // DF_R, DF_W or DF_RW, and DF_SLOT
    void *field;   // the session field, size bytes
    uint16_t size;
    df_take_fn take;  // DFK_SPECIAL: takes the line read (nullptr: read past)
    df_put_fn put;    // DFK_SPECIAL: writes the line (nullptr: its kept text, or nothing)
};

// The rows, by kind; v is the field itself (od_control.user_name).
#define DF_ROW(line, kind, v, n, dir)                                                                        \
    {                                                                                                        \
        line, kind, n, dir, &(v), sizeof(v), nullptr, nullptr                                                \
    }
#define DF_KEPT(line)                                                                                        \
    {                                                                                                        \
        line, DFK_KEPT, 0, DF_RW | DF_SLOT, nullptr, 0, nullptr, nullptr                                     \
    }
#define DF_UNUSED(line)                                                                                      \
    {                                                                                                        \
        line, DFK_UNUSED, 0, 0, nullptr, 0, nullptr, nullptr                                                 \
    }
#define DF_NUM(line, v, bits, dir) DF_ROW(line, DFK_NUM, v, bits, dir)
#define DF_SNUM(line, v, bits, dir) DF_ROW(line, DFK_SNUM, v, bits, dir)
#define DF_MINUTES(line, v, dir) DF_ROW(line, DFK_MINUTES, v, 16, dir)
#define DF_TEXT(line, v, n, dir) DF_ROW(line, DFK_TEXT, v, n, dir)
#define DF_NAME(line, v, n, dir) DF_ROW(line, DFK_NAME, v, n, dir)
#define DF_CAPS(line, v, n, dir) DF_ROW(line, DFK_CAPS, v, n, dir)
#define DF_FLAG(line, v, dir) DF_ROW(line, DFK_FLAG, v, 8, dir)
#define DF_SPECIAL(line, take, put, dir)                                                                     \
    {                                                                                                        \
        line, DFK_SPECIAL, 0, dir, nullptr, 0, take, put                                                     \
    }
#define DF_SPECIAL_KEPT(line, take, put)                                                                     \
    {                                                                                                        \
        line, DFK_SPECIAL, 0, DF_RW | DF_SLOT, nullptr, 0, take, put                                         \
    }

// A format: its table, and how many of its lines a file must have (a file may
// end anywhere after those).
struct df_format {
    const df_line *lines;
    int count;
    int required;
};
#define DF_FORMAT(table, required)                                                                           \
    {                                                                                                        \
        table, (int)(sizeof table / sizeof table[0]), required                                               \
    }

// 1 when a table's rows stand in line order from line 1, every number's bits
// match its field and every text leaves room for its terminator; for a
// static_assert beside each table.
template <size_t N>
constexpr bool df_table_sound(const df_line (&t)[N])
{
    for (size_t i = 0; i < N; i++) {
        const df_line &l = t[i];
        if (l.line != i + 1)
            return false;
        if ((l.kind == DFK_NUM || l.kind == DFK_SNUM || l.kind == DFK_MINUTES || l.kind == DFK_FLAG) &&
            l.n != 8 * l.size)
            return false;
        if ((l.kind == DFK_TEXT || l.kind == DFK_NAME || l.kind == DFK_CAPS) && l.n >= l.size)
            return false;
    }
    return true;
}

// The kept slot of a line: the number of lines before it that have one, or -1
// when the line has none.
int df_slot(const df_format *f, int line);
// Takes line `line` of the format from in (in->text, in->r, in->tf) by its row;
// a line past the required ones is also listed as read (DF_LIST_REST).
void df_take(const df_format *f, int line, df_in *in);
// Reads lines `from` to the last of the format and takes each (df_take).
// Returns the number of the last line read: f->count when the file held them all.
int df_read_lines(text_file *tf, const df_format *f, int from);
// Reads a file of the format whole: begins the read (df_begin), sets the
// format code, reads from line 1 on and, with keep_tail, keeps the lines after
// the last of a file that held them all; then ends the read (df_end). Returns
// the number of the last line read, as df_read_lines does.
int df_read_file(text_file *tf, const df_format *f, od_info_code code, int keep_tail);
// Writes the format's lines from the session and the kept lines: all of them
// and the lines after the last (DF_LIST_TAIL) for a whole file, else the
// required ones and the lines read past them (DF_LIST_REST).
void df_write_lines(df_out *o, const df_format *f, int whole);

// Rules several formats share, for their special lines.
void df_take_com_port(df_in *in);              // port from a COM line (df_com_port)
void df_take_speed(df_in *in);                 // baud: the number, 0 when there is no port (port -1)
void df_put_speed(df_out *o, int slot);        // baud, "%lu"
void df_take_port_number(df_in *in);           // port: the number less one, low 8 bits
void df_put_port_number(df_out *o, int slot);  // port + 1, "%d"
