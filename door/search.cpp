// The four ways of browsing REGLIST.TXT: by board name, by state, province or
// country section, by phone number, and the whole list. Each shows its screen,
// reads the search text, opens the list shared (file_open, with its retries
// and its end of the door when the list cannot be opened), scans it and hands
// every line it shows to display_results. The pause between two tries of the
// open and every read of the scan run the supervision pass, so that a caller
// who hangs up or an ending signal is acted on at once, hit or no hit.
// In Nonstop the whole-list view takes the list's ordinary lines a buffer
// at a time: they go to the caller in large pieces, the local screen is drawn
// with the last of them only, and the supervision pass and the space key are
// looked at after each piece rather than after each line. A name or phone
// search's hits that need no page prompt (Nonstop, or the rest of a page) go
// out the same way, a piece at a time.
// Reading and testing lines is in listfile.cpp; the page prompt is in
// results.cpp.
#include "door/ostrel.h"
#include "door/screens/screens.h"

#include <cstring>

#include "platform/console/console.h"
#include "platform/os/files.h"
#include "platform/kit/input.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/os/pages.h"
#include "platform/kit/output.h"
#include "platform/term/screen.h"
#include "platform/wait.h"
#include "session/log.h"
#include "session/session.h"

#define OPEN_TRIES 20
#define OPEN_RETRY_MS 250
// The bytes of a piece of the listing sent at once.
#define SHOWN_PIECE 8192
// The listed lines drawn on the local screen after a piece: a window of at
// most 25 rows, and 50 lines that each end with a line feed scroll in every
// row of it anew, so the screen ends as it would with every line drawn.
#define SHOWN_DRAWN (2 * SCREEN_ROWS)

static_assert(SHOWN_DRAWN * LIST_SHOWN_ROOM <= SHOWN_PIECE, "the drawn lines fit the piece's buffer");

int search_fast_listing = 1;

// One list is open at a time: a search's scan. Its reader, the buffer and
// the buffer's marks (88 KiB), is held in pages of its own while the list is
// open and given back when it closes, so that a door back at its menu holds
// none of it.
static list_file *search_list;

// What each search shows and accepts.
struct search_form {
    const char *screen_file;
    const char *ascii;
    const char *ansi;
    const char *prompt;
    uint8_t max_ch;  // highest character accepted at the prompt
    const char *not_found;
    const char *logged;  // the kind, as the sysop's log names it
};

static const search_form search_forms[] = {
    {"OSTREL_2", szOstrel_2ASC, szOstrel_2ANS, "\r\n   Enter text to search for: ", 'z',
     "\rText Not Found.\r\n", "name"},
    {"OSTREL_3", szOstrel_3ASC, szOstrel_3ANS, "\r\n   Enter state to search for: ", 'z',
     "\rText Not Found.\r\n", "state"},
    {"OSTREL_4", szOstrel_4ASC, szOstrel_4ANS, "\r\n   Enter phone number to search for: ", '9',
     "\rPhone Number Not Found.\r\n", "phone"},
};

// Lets the caller and the sysop see what was printed before the door waits
// without taking input.
static void search_flush_output(void)
{
    line_flush();
    console_refresh();
}

// One try of the shared open: the file found in any case, a regular file, and
// no other process holding an exclusive lock on it. Returns the descriptor,
// holding a shared lock, or -1.
static int search_try_open(const char *filename)
{
    char path[4096];
    if (!files_find(filename, path, sizeof path))
        return -1;
    return files_open_shared(path);
}

// The pause between two tries of the open: a wait that wakes on the caller's
// line, the console and the signal pipe, with a supervision pass after each
// wake, so that a caller who hangs up or a SIGTERM from the BBS ends the
// session at once rather than after the last try. Keys typed meanwhile go to
// the input buffer.
static void search_retry_wait(int64_t ms)
{
    int64_t until = os_mono_ms() + ms;
    for (int64_t left = ms; left > 0; left = until - os_mono_ms()) {
        wait_for_event(left);
        platform_run_kernel();
        if (line_is_lost())
            break;  // the pass did not end the session: nothing left to wait on
    }
}

static void search_show_open_failed(void)
{
    od_printf("\n\r\n\rError: Ostrel could not open REGLIST.TXT.");
    od_printf("\n\r       Please report this problem to your sysop!");
    od_printf("\n\r\n\rPress any key to exit ...");
}

list_file *file_open(const char *filename, const char *mode)
{
    (void)mode;  // always read, text
    search_flush_output();
    for (int tries = 0; tries < OPEN_TRIES; ++tries) {
        int fd = search_try_open(filename);
        if (fd >= 0) {
            if (!search_list)
                search_list = (list_file *)os_pages_get(sizeof *search_list);
            if (!search_list) {
                files_close(fd);  // no memory for the reader: as a list that does not open
                break;
            }
            list_attach(search_list, fd);
            // A pass every 64 KiB read: a long scan that shows nothing still
            // sees a hang-up or an ending signal at once.
            search_list->before_read = platform_run_kernel;
            return search_list;
        }
        search_retry_wait(OPEN_RETRY_MS);
    }
    od_set_prompt_redraw(search_show_open_failed);
    search_show_open_failed();
    od_get_key(TRUE);
    od_printf("\n\r\n\rReturning you to ");
    door_print_system_name();
    od_printf("...\n\r");
    log_end_reason("REGLIST.TXT cannot be opened");
    od_exit(DOOR_ERRORLEVEL, FALSE);
    return nullptr;
}

void file_close(list_file *lf)
{
    if (!lf)
        return;
    list_close(lf);  // closing drops the shared lock
    if (lf == search_list) {
        os_pages_put(search_list, sizeof *search_list);
        search_list = nullptr;
    }
}

// Shows a line as read. A NUL byte inside it is shown as a blank, as a PC
// screen shows it, so that the rest of the line is seen and a line that begins
// with one does not pass for the empty string that restarts the paging.
static od_flag search_show(char *line, int n)
{
    for (char *nul = (char *)memchr(line, '\0', (size_t)n); nul;
         nul = (char *)memchr(nul, '\0', (size_t)(line + n - nul)))
        *nul = ' ';
    return display_results(line);
}

// Shows lines from the list until a separator line, the end of the file or a
// Stop; returns TRUE on a Stop. The first line shown is never a separator.
static od_flag search_walk_section(list_file *lf, char *line)
{
    int n = list_read_line(lf, line);
    if (n < 0)
        return FALSE;
    if (search_show(line, n))
        return TRUE;
    while ((n = list_read_line(lf, line)) >= 0) {
        if (search_show(line, n))
            return TRUE;
        if (list_is_separator(line, n))
            break;
    }
    return FALSE;
}

// A run of hits on its way to the caller: two pieces in turn, the one being
// filled and the one sent before it, whose end the local screen may still
// need. Each line in them is a CR, the line and its line feed, and a CR.
struct search_hits {
    char piece[2][SHOWN_PIECE];
    int cur;            // the piece being filled
    size_t len;         // its bytes
    size_t sent_len;    // the bytes of the other, sent
    size_t undrawn[2];  // where each piece's lines not yet on the local screen begin
};

// The last c among the n bytes at s, nullptr when none (memrchr is no
// standard C's, and every system has not got it).
static const void *search_last_byte(const char *s, char c, size_t n)
{
    while (n > 0)
        if (s[--n] == c)
            return s + n;
    return nullptr;
}

// The start of the last *want lines of bytes[from, at) (at a line's start),
// all of them when fewer; *want is left with the lines still wanted.
static size_t search_tail(const char *bytes, size_t from, size_t at, int *want)
{
    while (*want > 0 && at > from) {
        // The line before at ends with its line feed and a CR.
        const void *nl = at - from > 2 ? search_last_byte(bytes + from, '\n', at - 2 - from) : nullptr;
        at = nl ? (size_t)((const char *)nl - bytes) + 2 : from;
        --*want;
    }
    return at;
}

// Draws on the local screen what the hits sent or taken since the last draw
// would have left there: their last SHOWN_DRAWN lines. These lie in the piece
// being filled and, when it holds fewer, at the end of the one sent before,
// which holds the rest: a piece is sent full (more lines than that) unless
// it is drawn first.
static void search_hits_draw(search_hits *h)
{
    int want = SHOWN_DRAWN;
    int cur = h->cur, sent = !cur;
    size_t at = search_tail(h->piece[cur], h->undrawn[cur], h->len, &want);
    size_t sent_at = search_tail(h->piece[sent], h->undrawn[sent], h->sent_len, &want);
    screen_write(&phys_screen, h->piece[sent] + sent_at, (int)(h->sent_len - sent_at));
    screen_write(&phys_screen, h->piece[cur] + at, (int)(h->len - at));
    h->undrawn[sent] = h->sent_len;
    h->undrawn[cur] = h->len;
}

// Sends the piece being filled and starts the other. A console that looks
// while the line waits for room sees every line handed to the line.
static void search_hits_send(search_hits *h)
{
    if (h->len == 0)
        return;
    if (od_control.baud != 0) {
        if (console_active())
            search_hits_draw(h);
        line_send(h->piece[h->cur], h->len);
    }
    h->sent_len = h->len;
    h->cur = !h->cur;
    h->len = 0;
    h->undrawn[h->cur] = 0;
}

// The run of hits being shown, one at a time, and the list's own call
// before a read (the pass) while it runs.
static search_hits shown_hits;
static void (*hits_read_call)(void);

// The call before a read of the list, during a run of hits: what the run
// took goes to the caller and the local screen first, as the line-by-line
// way has sent and drawn every hit before the read.
static void search_hits_before_read(void)
{
    search_hits_draw(&shown_hits);
    search_hits_send(&shown_hits);
    hits_read_call();
}

// search_scan's run of hits that need no page prompt (in Nonstop, or the
// rest of a page), from the hit at *text_at, n bytes: the caller gets the
// bytes display_results would send for each, a piece at a time, and the
// local screen is drawn with the last of them only, before the pass runs
// (after a piece, when it is due, and before a read of the list) and at the
// run's end, so that it is exact whenever the pass or a console looks. A hit that display_results
// must show itself (a colour code in it, a line without its line feed) ends
// the run. Returns the hit after the run (*text_at, -1 at the list's end)
// and sets *taken when the run took any; else the same hit, to be shown the
// long way. The hits it takes are added to *hits (when given).
static int search_show_hits(list_file *lf, int (*hit)(const char *, int, const char *, int), const char *want,
                            int tlen, const char **text_at, int n, char *line, od_flag *taken, uint32_t *hits)
{
    *taken = FALSE;
    int room = continuous ? INT32_MAX : LINES_PER_SCREEN - 1 - line_num;
    if (!search_fast_listing || room <= 0)
        return n;
    unsigned char delim = (unsigned char)od_control.od_colour_delimiter;
    unsigned char at = (unsigned char)od_control.od_colour_char;
    search_hits &h = shown_hits;
    h.cur = 0;
    h.len = h.sent_len = 0;
    h.undrawn[0] = h.undrawn[1] = 0;
    hits_read_call = lf->before_read;
    if (hits_read_call)
        lf->before_read = search_hits_before_read;
    int lines = 0;
    while (n >= 0 && lines < room) {
        size_t put = list_put_shown(lf, *text_at, n, delim, at, h.piece[h.cur] + h.len);
        if (put == 0)
            break;
        h.len += put;
        ++lines;
        if (sizeof h.piece[0] - h.len < LIST_SHOWN_ROOM) {
            search_hits_send(&h);
            if (platform_pass_due(os_mono_ms())) {
                search_hits_draw(&h);
                platform_run_kernel();
            }
        }
        n = list_next_hit(lf, hit, want, tlen, text_at, line);
    }
    lf->before_read = hits_read_call;
    if (lines == 0)
        return n;
    if (hits)
        *hits += (uint32_t)lines;
    search_hits_draw(&h);
    search_hits_send(&h);
    if (!continuous)
        line_num = (int16_t)(line_num + lines);
    *taken = TRUE;
    return n;
}

od_flag search_scan(list_file *lf, list_search_kind kind, const char *text, od_flag *matches, uint32_t *hits)
{
    char want[LIST_SEARCH_MAX + 1];
    int tlen = (int)strnlen(text, LIST_SEARCH_MAX);
    list_lower(want, text, (size_t)tlen);
    want[tlen] = '\0';
    if (tlen == 0)
        return FALSE;

    static int (*const hit_test[])(const char *, int, const char *, int) = {
        list_name_hit,   // SEARCH_NAME
        list_state_hit,  // SEARCH_STATE
        list_phone_hit,  // SEARCH_PHONE
    };
    char line[LIST_LINE_SIZE];
    const char *text_at;
    od_flag stop = FALSE;
    int n = list_next_hit(lf, hit_test[kind], want, tlen, &text_at, line);
    while (!stop && n >= 0) {
        *matches = TRUE;
        if (kind != SEARCH_STATE) {
            od_flag taken;
            n = search_show_hits(lf, hit_test[kind], want, tlen, &text_at, n, line, &taken, hits);
            if (taken)
                continue;
        }
        if (hits)
            ++*hits;
        list_line_copy(lf, text_at, n, line);
        if (kind == SEARCH_STATE)
            od_printf("\r                  \r");  // wipes "Searching ... "
        stop = search_show(line, n);
        if (!stop && kind == SEARCH_STATE)
            stop = search_walk_section(lf, line);
        if (!stop)
            n = list_next_hit(lf, hit_test[kind], want, tlen, &text_at, line);
    }
    return stop;
}

// Widens a colour to the 16 bits od_set_attrib takes (255 reads as -1).
static int16_t search_colour(int8_t colour, int add)
{
    return (int16_t)(colour + add);
}

static void search_show_key_wait(void)
{
    od_set_attrib(search_colour(result_color, 8));
    od_printf("\rPress any key to continue ... ");
}

// The wait that ends a browsing operation, skipped after a Stop.
static void search_key_wait(void)
{
    od_set_prompt_redraw(search_show_key_wait);
    search_show_key_wait();
    od_get_key(TRUE);
}

static const search_form *shown_form;  // the search whose screen is shown
static int8_t shown_colour;            // and its prompt's colour

// A search's screen and its prompt, the input's colour set; shown again after
// the sysop's chat or shell at the prompt (od_input_str shows the text again).
static void search_show_form(void)
{
    od_clr_scr();
    if (!od_send_file(shown_form->screen_file))
        DisplayImbedded(shown_form->ascii, shown_form->ansi, nullptr, nullptr);
    od_set_attrib(search_colour(shown_colour, 0));
    od_printf("%s", shown_form->prompt);
    od_set_attrib(search_colour(shown_colour, 8));
}

// The frame that the three searches share.
static void search_run(list_search_kind kind, int8_t prompt_colour)
{
    const search_form *form = &search_forms[kind];
    shown_form = form;
    shown_colour = prompt_colour;
    od_set_prompt_redraw(search_show_form);
    search_show_form();
    char text[LIST_SEARCH_MAX + 1];
    text[0] = '\0';
    od_input_str(text, LIST_SEARCH_MAX, ' ', form->max_ch);
    text[LIST_SEARCH_MAX] = '\0';
    if (!text[0])
        return;

    // Held from here: an end of the session before the scan is over still
    // logs the search, with its hits so far.
    log_search_begin(form->logged, text);
    od_set_attrib((int16_t)(search_colour(result_color, 0) | 0x80));
    od_printf("\n\rSearching ... ");
    display_results("");
    od_set_attrib(search_colour(result_color, 0));

    list_file *lf = file_open(LIST_FILE_NAME, "r");
    if (!lf)
        return;
    od_flag matches = FALSE;
    od_flag stop = search_scan(lf, kind, text, &matches, &log_search_hits);
    file_close(lf);
    log_search_end(stop);

    if (!matches)
        od_printf("%s", form->not_found);
    if (!stop)
        search_key_wait();
}

void text_search(void)
{
    search_run(SEARCH_NAME, name_search_color);
}

void state_search(void)
{
    search_run(SEARCH_STATE, state_search_color);
}

void phone_search(void)
{
    search_run(SEARCH_PHONE, phone_search_color);
}

// Draws on the local screen what the lines from `from` up to `at` that
// list_take_shown took would have left there, with scratch for their bytes.
static void search_draw_shown(const list_file *lf, size_t from, size_t at, char *scratch)
{
    if (at <= from)
        return;
    size_t n = list_shown_again(lf, from, at, SHOWN_DRAWN, scratch);
    screen_write(&phys_screen, scratch, (int)n);
}

// display_all's loop over the ordinary lines from the reader's place, once
// the caller chose Nonstop: the same bytes to the caller and the same local
// screen as line by line. A key waiting in the buffer is taken after a line
// of its own, so the run starts only with none; the pass runs after a piece
// when it is due, as it would after the piece's last line, and a key it
// brings ends the run there. Returns 1 when lines were shown (and the key
// check after the last was made: *space when it took a space), 0 when the
// next line is to be read and shown the long way.
static int search_show_run(list_file *lf, od_flag *space)
{
    if (!search_fast_listing || !continuous || input_waiting())
        return 0;
    char piece[SHOWN_PIECE];
    unsigned char delim = (unsigned char)od_control.od_colour_delimiter;
    unsigned char at = (unsigned char)od_control.od_colour_char;
    size_t drawn = lf->pos;
    int lines = 0;
    for (;;) {
        size_t n = list_take_shown(lf, delim, at, piece, sizeof piece, &lines);
        if (n == 0)
            break;
        if (od_control.baud != 0)
            line_send(piece, n);
        if (platform_pass_due(os_mono_ms())) {
            search_draw_shown(lf, drawn, lf->pos, piece);  // the pass may look at it
            drawn = lf->pos;
            platform_run_kernel();
            if (input_waiting())
                break;
        }
    }
    if (lines == 0)
        return 0;
    search_draw_shown(lf, drawn, lf->pos, piece);
    *space = od_get_key(FALSE) == ' ';
    return 1;
}

void display_all(void)
{
    od_clr_scr();
    od_printf("\n\r");
    display_results("");
    od_set_attrib(search_colour(result_color, 0));

    list_file *lf = file_open(LIST_FILE_NAME, "r");
    if (!lf)
        return;
    char line[LIST_LINE_SIZE];
    od_flag stop = FALSE;
    while (!stop && !lf->ended) {
        od_flag space = FALSE;
        if (search_show_run(lf, &space)) {
            if (space)
                break;
            continue;
        }
        line[0] = '\0';
        int n = list_read_line(lf, line);
        stop = n < 0 ? display_results("") : search_show(line, n);
        if (od_get_key(FALSE) == ' ' || n < 0)
            break;
    }
    file_close(lf);
    if (!stop)
        search_key_wait();
}
