// The door's own logic: entry and main menu (ostrel.cpp), the choice of a
// built-in screen (display.cpp), the four ways of browsing REGLIST.TXT
// (search.cpp), the board list reader, whether the list is there and the
// line tests (listfile.cpp), the paged output (results.cpp) and the door's
// colour keywords (colours.cpp). The session record, the platform's input
// and output and the exit path are below this floor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/od_control.h"

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// --- ostrel.cpp: entry, menu, quit
// The errorlevel of each of the door's own ends: the caller's quit, the
// missing REGLIST.TXT and the one that cannot be opened (search.cpp). No
// hang-up goes with it: the BBS gets the line back.
#define DOOR_ERRORLEVEL 10
int ostrel_main(int nArgCount, char *apszArg[]);
void BeforeExitFunction(void);
// The BBS's name, printed as it is (no colour codes read in it); "the BBS"
// when there is none.
void door_print_system_name(void);

// --- display.cpp: shows the version of a screen that suits the caller
void DisplayImbedded(const char *pszAscii, const char *pszAnsi, const char *pszAvatar, const char *pszRip);

// --- colours.cpp: the door's four colours, set by CustomConfigFunction
extern int8_t name_search_color;
extern int8_t state_search_color;
extern int8_t phone_search_color;
extern int8_t result_color;
void CustomConfigFunction(char *pszKeyword, char *pszOptions);
// The keywords CustomConfigFunction takes, ended by a null (the
// configuration's check counts them as known).
extern const char *const door_config_keywords[];

// --- results.cpp: paged output of board list lines
#define LINES_PER_SCREEN 22
extern int16_t line_num;
extern od_flag continuous;
// Shows one line and counts it; "" starts a new page count. Returns TRUE when
// the caller chose Stop at the page prompt this call asked.
od_flag display_results(const char *string);

// --- listfile.cpp: REGLIST.TXT read as DOS text, and the searches' line tests
#define LIST_FILE_NAME "REGLIST.TXT"
#define LIST_LINE_SIZE 84   // a read takes at most 83 characters
#define LIST_SEARCH_MAX 25  // characters of search text
#define LIST_BUF_SIZE (64 * 1024)

struct list_file {
    int fd;                     // -1 when not open
    int ended;                  // end of file or a Ctrl-Z met (reads return -1 after)
    size_t pos, len;            // unread bytes are buf[pos .. len)
    size_t z_at;                // first Ctrl-Z in the buffer, len when none, SIZE_MAX before it is looked for
    void (*before_read)(void);  // run before each read of the file, when set (list_attach clears it)
    int marked;                 // lf_bits and cr_bits hold this buffer's marks
    unsigned char cand_first, cand_last;  // the search text's first and last byte, lower case
    int cand_len;                         // and its length (0 before a search)
    size_t plain_end;                     // buf[pos .. plain_end) are whole plain lines with cand_bits marked
    int cands_any;                        // cand_bits has a place marked in the plain lines
    int plain_checked;                    // plain_end is known for this buffer and the text
    int shown_marked;                     // cand_bits hold this buffer's odd bytes for shown_avoid
    unsigned char shown_avoid[2];         // the two bytes a shown line may not hold (the colour codes')
    size_t shown_odd;                     // the first odd byte marked at or after it was looked for
    size_t shown_odd_from;                // where it was looked for
    uint64_t lf_bits[LIST_BUF_SIZE / 64];               // a bit for each line feed in buf
    uint64_t cr_bits[LIST_BUF_SIZE / 64];               // and for each CR
    uint64_t cand_bits[LIST_BUF_SIZE / 64];             // and for each place a search text may begin
    alignas(64) unsigned char buf[LIST_BUF_SIZE + 64];  // the padding keeps whole 64-byte words readable
};

void list_attach(list_file *lf, int fd);
// Reads the next line into line (LIST_LINE_SIZE bytes): at most 83 characters,
// carriage returns dropped, a line feed ends the line and is kept, a Ctrl-Z
// ends the file. NUL bytes are kept. Returns the length (the line is also
// NUL-terminated), -1 when no line is left.
int list_read_line(list_file *lf, char *line);
// The next line as list_read_line reads it, without copying it where it can:
// *text gets its len bytes (returned; -1 when no line is left), either where
// they lie in the buffer (with the line feed perhaps standing as the CR of a
// CR LF) or in scratch (LIST_LINE_SIZE bytes). Valid until the next read.
int list_next_line(list_file *lf, const char **text, char *scratch);
// The next line as list_next_line reads it that the line test hit accepts
// for text/tlen (lower case, tlen > 0), or -1 when no line is left; the lines
// between are read and passed over. Where the buffer holds plain lines only
// (a CR only before a line feed, none over 83 characters, no Ctrl-Z) it looks
// only at the lines where the text's first and last byte stand at the right
// distance, and otherwise reads line by line. A scan (from list_attach) keeps
// one test and one text.
int list_next_hit(list_file *lf, int (*hit)(const char *, int, const char *, int), const char *text, int tlen,
                  const char **line, char *scratch);
// Puts a line that list_next_line gave into line (LIST_LINE_SIZE bytes) as
// read, NUL-terminated.
void list_line_copy(const list_file *lf, const char *text, int len, char *line);
void list_close(list_file *lf);
// Shows lines the way display_results shows them with no page prompt due:
// writes each whole line from the reader's place as a CR, the line as read and
// a CR into out, and moves the reader past it. It takes only the lines that
// read the same where they lie: within the buffer, ending with their line feed
// within 83 characters as read, with a CR only just before the line feed and
// none of NUL, Ctrl-Z, avoid_a or avoid_b (0: none) in them. Stops before
// any other line, at the buffer's end, or when fewer than LIST_SHOWN_ROOM
// bytes of out are left. Returns the bytes written (0: the next line is not
// such a line, or the buffer is used up) and adds the lines to *lines.
size_t list_take_shown(list_file *lf, unsigned char avoid_a, unsigned char avoid_b, char *out, size_t room,
                       int *lines);
#define LIST_SHOWN_ROOM 100  // a line's CRs, its 83 characters and the copy's slack
// Writes again, as list_take_shown wrote them, the last `back` of the lines
// it took from buffer place `from` up to `at` (all of them when fewer), for
// drawing only the last of many shown lines on the local screen. out holds
// back * LIST_SHOWN_ROOM bytes. Returns the bytes written.
size_t list_shown_again(const list_file *lf, size_t from, size_t at, int back, char *out);

// Writes a line that list_next_line or list_next_hit gave (text/len) into out
// (LIST_SHOWN_ROOM bytes) as display_results shows it with no page prompt
// due: a CR, the line as read with a NUL shown as a blank, and a CR. Returns
// the bytes written, or 0 when the line is not taken so: it does not end
// with its line feed, or as shown it holds avoid_a or avoid_b (0: none), the
// colour codes' characters, which the long way must read.
size_t list_put_shown(const list_file *lf, const char *text, int len, unsigned char avoid_a,
                      unsigned char avoid_b, char *out);

// Copies len bytes with 'A' to 'Z' made lower case; other bytes unchanged.
void list_lower(char *dst, const char *src, size_t len);
// 1 when the two texts are equal with 'A' to 'Z' folded (a file name, a
// keyword), else 0.
int list_same_word(const char *a, const char *b);
// The searches' tests. line/len is a line as read (len counts its line feed),
// text/tlen the search text already in lower case (tlen > 0). Each returns 1
// when the line is a hit.
int list_name_hit(const char *line, int len, const char *text, int tlen);
int list_phone_hit(const char *line, int len, const char *text, int tlen);
int list_state_hit(const char *line, int len, const char *text, int tlen);
// A separator line closes a section: its first character is '-' or '='.
int list_is_separator(const char *line, int len);
// 1 when an entry named like name (any case, any kind of file) is in the
// current directory.
int list_exists(const char *name);

// --- search.cpp: the four browsing operations and the shared open
void text_search(void);
void state_search(void);
void phone_search(void);
void display_all(void);
// 1 (the start value): display_all takes a run of ordinary lines at once in
// Nonstop; 0: line by line, which shows the same (for comparing the two).
extern int search_fast_listing;
// Opens the board list shared, retrying while another process holds it; when
// it cannot be opened the door ends with its messages. Returns the open list
// (nullptr only if the exit path returns, as under a test hook).
list_file *file_open(const char *filename, const char *mode);
void file_close(list_file *lf);

// Which test a scan applies.
enum list_search_kind { SEARCH_NAME, SEARCH_STATE, SEARCH_PHONE };
// Runs a search's scan over an open list: every hit (and, for the state
// search, its section) goes to display_results. text is the caller's search
// text as typed. Sets *matches when a line was shown as a hit, and counts
// the hits in *hits when given (as they come: a session that ends during
// the scan leaves the count so far); returns TRUE when the caller chose Stop.
od_flag search_scan(list_file *lf, list_search_kind kind, const char *text, od_flag *matches,
                    uint32_t *hits = nullptr);
