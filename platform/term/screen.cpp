// The local screen model and the phys_* calls on the session's local screen:
// cells, cursor, output window, scrolling, wrap, and framed boxes that save and
// restore what they cover. Byte streams with ANSI and AVATAR commands are the
// emulator's (emulator.cpp); drawing on a terminal is the console's.
#include "platform/term/screen.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "session/od_control.h"

// Returns v limited to lo..hi.
static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Every change to a cell or the cursor must end here, as the counter is how a change shows without
// comparing cells. It is unsigned, so it wraps to 0 past its maximum.
static void touch(screen *s)
{
    s->changes++;
}

// Keeps the cursor inside the window (the invariant every operation relies on).
static void keep_cursor(screen *s)
{
    s->row = clampi(s->row, s->top, s->bottom);
    s->col = clampi(s->col, s->left, s->right);
}

// Blanks columns from..to of a screen row, both ends included; from greater than to writes
// nothing. The callers pass columns already inside the screen, as nothing is checked here, and
// they count the change themselves.
static void blank_cells(screen *s, int row, int from, int to, uint8_t attr)
{
    screen_cell *cells = s->cells[row];
    int c = from;
#if defined(__SSE2__)
    // Eight blank cells at a time (a character, then its attribute, each).
    const __m128i eight = _mm_set1_epi16((short)(' ' | attr << 8));
    // A store must end at or before column to. For 10..20, eleven cells, one store covers 10..17
    // and the loop below does 18, 19 and 20; a full row of 80 is ten stores and no remainder.
    for (; c + 8 <= to + 1; c += 8)
        _mm_storeu_si128((__m128i *)&cells[c], eight);
#endif
    for (; c <= to; c++)
        cells[c] = screen_cell{' ', attr};
}

void screen_init(screen *s)
{
    memset(s, 0, sizeof *s);
    s->attr = 0x07;
    for (int r = 0; r < SCREEN_ROWS; r++) {
        // The row needs its name before it is blanked: cells[r] looks up at[r], and after the
        // memset every name is 0, so blanking first would clear stored row 0 each time.
        s->cells.at[r] = (uint8_t)r;
        blank_cells(s, r, 0, SCREEN_COLS - 1, 0x07);
    }
    s->top = 0;
    s->left = 0;
    // The window ends at the 23rd row, so scrolling and clearing leave the last two rows alone
    // until the window is set to take them in.
    s->bottom = 22;
    s->right = SCREEN_COLS - 1;
    s->wrap = 1;
    s->changes = 1;
}

int screen_same_cells(const screen *a, const screen *b)
{
    // Rows are fetched through their names, so two screens whose rows are stored in a different
    // order still compare equal when they show the same. Comparing bytes is exact because a cell
    // is two bytes with no padding.
    for (int r = 0; r < SCREEN_ROWS; r++)
        if (memcmp(a->cells[r], b->cells[r], sizeof a->cells.store[0]) != 0)
            return 0;
    return 1;
}

void screen_set_window(screen *s, int left, int top, int right, int bottom)
{
    left = clampi(left, 1, SCREEN_COLS);
    right = clampi(right, 1, SCREEN_COLS);
    top = clampi(top, 1, SCREEN_ROWS);
    bottom = clampi(bottom, 1, SCREEN_ROWS);
    // The test follows the clamping, so a window wholly off the screen shrinks to its edge instead
    // of being refused: columns 90..100 become 80..80. A refused window leaves the old one, the
    // cursor and the counter as they were.
    if (right < left || bottom < top)
        return;
    s->left = left - 1;
    s->right = right - 1;
    s->top = top - 1;
    s->bottom = bottom - 1;
    // A pending wrap belongs to the old right edge, so it must not carry over to the new window.
    s->wrap_pending = 0;
    keep_cursor(s);
    touch(s);
}

void screen_scroll_area(screen *s, int top, int left, int bottom, int right, int n, int up, uint8_t attr)
{
    int height = s->bottom - s->top + 1;
    int width = s->right - s->left + 1;
    top = clampi(top, 0, height - 1) + s->top;
    bottom = clampi(bottom, 0, height - 1) + s->top;
    left = clampi(left, 0, width - 1) + s->left;
    right = clampi(right, 0, width - 1) + s->left;
    if (bottom < top || right < left || n <= 0)
        return;
    // With n limited to the height, a larger n leaves nothing to move and the whole rectangle is
    // blanked.
    int lines = bottom - top + 1;
    if (n > lines)
        n = lines;
    size_t bytes = (size_t)(right - left + 1) * sizeof(screen_cell);
    // Only full-width rows can be renamed, since a name stands for all 80 cells; a narrower
    // rectangle has to leave the cells beside it in place, so its cells are copied.
    if (left == 0 && right == SCREEN_COLS - 1) {
        // Whole rows: the rows move by their names; the n that leave at one
        // end come in at the other, to be blanked below.
        uint8_t *at = s->cells.at;
        // The names must stay a permutation of 0..24: if two screen rows named the same stored
        // row, writing one would change both. So the names that leave are kept and reused.
        // Scrolling rows 0..22 up by one saves at[0], moves at[1..22] to at[0..21] and puts the
        // saved name in at[22].
        uint8_t leaving[SCREEN_ROWS];
        size_t kept = (size_t)(lines - n);
        if (up) {
            memcpy(leaving, at + top, (size_t)n);
            memmove(at + top, at + top + n, kept);
            memcpy(at + bottom - n + 1, leaving, (size_t)n);
        } else {
            memcpy(leaving, at + bottom - n + 1, (size_t)n);
            memmove(at + top + n, at + top, kept);
            memcpy(at + top, leaving, (size_t)n);
        }
    } else if (up) {
        // Going from the top down reads each source row before it is overwritten; scrolling down
        // needs the opposite order for the same reason.
        for (int r = top; r + n <= bottom; r++)
            memmove(&s->cells[r][left], &s->cells[r + n][left], bytes);
    } else {
        for (int r = bottom; r - n >= top; r--)
            memmove(&s->cells[r][left], &s->cells[r - n][left], bytes);
    }
    // Scrolling rows 0..22 up by 3 blanks from 22 - 3 + 1 = 20, so rows 20, 21 and 22; scrolling
    // down by 3 blanks rows 0, 1 and 2. Renamed rows still hold their old text until this is done.
    int blank_from = up ? bottom - n + 1 : top;
    for (int r = blank_from; r < blank_from + n; r++)
        blank_cells(s, r, left, right, attr);
    touch(s);
}

void screen_scroll_up(screen *s)
{
    screen_scroll_area(s, 0, 0, s->bottom - s->top, s->right - s->left, 1, 1, s->attr);
}

// Moves down one row in the same column. It leaves wrap_pending alone, so its callers clear it.
static void line_feed(screen *s)
{
    if (s->row >= s->bottom)
        screen_scroll_up(s);
    else
        s->row++;
    touch(s);
}

void screen_glyph(screen *s, uint8_t ch)
{
    // The wrap put off by the previous glyph happens now, before this one is drawn. If wrap was
    // turned off in between, the flag is dropped and the glyph overwrites the last column.
    if (s->wrap_pending && s->wrap) {
        s->col = s->left;
        line_feed(s);
    }
    s->wrap_pending = 0;
    s->cells[s->row][s->col].ch = ch;
    s->cells[s->row][s->col].attr = s->attr;
    // With wrap off the cursor stays in the last column, and each further glyph replaces the one
    // there.
    if (s->col < s->right)
        s->col++;
    else if (s->wrap)
        s->wrap_pending = 1;
    touch(s);
}

void screen_put(screen *s, uint8_t ch)
{
    switch (ch) {
    case '\r':
        s->wrap_pending = 0;
        s->col = s->left;
        touch(s);
        break;
    case '\n':
        s->wrap_pending = 0;
        line_feed(s);
        break;
    case '\b':
        s->wrap_pending = 0;
        if (s->col > s->left)
            s->col--;
        touch(s);
        break;
    case '\a':
        break;
    case '\t': {
        s->wrap_pending = 0;
        int rel = s->col - s->left;
        // Tab stops count from the window's left edge, not the screen's. From relative column 0 or
        // 7 the cursor goes to 8, from 8 to 16; in an 80-column window, 76 gives 80, which is
        // limited to 79. Nothing is erased on the way.
        s->col = clampi(s->left + (rel / 8 + 1) * 8, s->left, s->right);
        touch(s);
        break;
    }
    default:
        screen_glyph(s, ch);
        break;
    }
}

// The bytes screen_put takes as controls: BEL, BS, TAB, LF, CR.
#define SCREEN_CONTROLS ((1u << '\a') | (1u << '\b') | (1u << '\t') | (1u << '\n') | (1u << '\r'))

// The vector stores, the row comparison and the copies by size all rely on this layout.
static_assert(sizeof(screen_cell) == 2, "a cell is its character, then its attribute");

static int is_control(uint8_t ch)
{
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    return ch < 32 && ((SCREEN_CONTROLS >> ch) & 1u);
}

// Returns how many of the first limit bytes at p are glyphs before a control.
static int screen_glyph_run(const uint8_t *p, int limit)
{
    int n = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: only a byte below 14 can be a control.
    const __m128i thirteen = _mm_set1_epi8(13);
    while (n < limit) {
        __m128i v;
        unsigned lanes = 0xFFFF;
        if (n + 16 <= limit) {
            v = _mm_loadu_si128((const __m128i *)(p + n));
        } else {  // the last few, in a copy: nothing past the text is read
            uint8_t last[16] = {};
            memcpy(last, p + n, (size_t)(limit - n));
            v = _mm_loadu_si128((const __m128i *)last);
            // Keeps only the lanes that hold text. With 4 bytes left the mask is 0xF; without it
            // the zero padding would count as low bytes and p would be read past its end.
            lanes = (1u << (limit - n)) - 1;
        }
        // A byte equals its minimum with 13 exactly when it is 13 or less. The minimum is
        // unsigned, so glyphs from 0x80 up are not mistaken for small negative numbers.
        unsigned low = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, thirteen), v)) & lanes;
        // Low bytes such as NUL or 5 are glyphs too, so each candidate is checked, lowest position
        // first; low &= low - 1 drops the one just checked.
        for (; low; low &= low - 1) {
            int at = n + __builtin_ctz(low);
            if (is_control(p[at]))
                return at;
        }
        n += 16;
    }
    return limit;
#else
    while (n < limit && !is_control(p[n]))
        n++;
    return n;
#endif
}

// The same as screen_put for each byte; a run of glyphs that fits the rest of
// the row is written in one go.
void screen_write(screen *s, const char *text, int len)
{
    const uint8_t *p = (const uint8_t *)text;
    int i = 0;
    while (i < len) {
        // A pending wrap takes the slow path for one byte, which carries out the wrap and leaves
        // the rest of the text to the fast path.
        if (s->wrap_pending || is_control(p[i])) {
            screen_put(s, p[i++]);
            continue;
        }
        int limit = s->right - s->col + 1;
        if (limit > len - i)
            limit = len - i;
        // n is at least 1, as p[i] is known to be no control and the cursor is never past the
        // right edge, so the loop always advances.
        int n = screen_glyph_run(p + i, limit);
        screen_cell *cell = &s->cells[s->row][s->col];
        const uint8_t attr = s->attr;
        int k = 0;
#if defined(__SSE2__)
        const __m128i attrs = _mm_set1_epi8((char)attr);
        for (; k + 16 <= n; k += 16) {
            __m128i v = _mm_loadu_si128((const __m128i *)(p + i + k));
            // Interleaving the text with the attribute makes 16 cells, 32 bytes, in two stores.
            // The loop runs only while 16 glyphs remain, so nothing past the run is written.
            _mm_storeu_si128((__m128i *)(cell + k), _mm_unpacklo_epi8(v, attrs));
            _mm_storeu_si128((__m128i *)(cell + k + 8), _mm_unpackhi_epi8(v, attrs));
        }
#endif
        for (; k < n; k++) {
            cell[k].ch = p[i + k];
            cell[k].attr = attr;
        }
        i += n;
        // From column 70 with the right edge at 79, a run of 9 moves the cursor to 79 with no wrap
        // pending; a run of 10 would give 80, so the cursor stays at 79 and the wrap is pending,
        // just as after single glyphs.
        if (s->col + n <= s->right)
            s->col += n;
        else {
            s->col = s->right;  // the last glyph went to the last column
            if (s->wrap)
                s->wrap_pending = 1;
        }
        // One bump for the whole run, where screen_put bumps for each byte: the counter tells that
        // something changed, not how much.
        touch(s);
    }
}

void screen_goto(screen *s, int row, int col)
{
    s->wrap_pending = 0;
    // The inner limit keeps the addition from overflowing on huge arguments; the outer one applies
    // the window. Row 999 in the start window becomes 25, then 22.
    s->row = clampi(s->top + clampi(row, 0, SCREEN_ROWS), s->top, s->bottom);
    s->col = clampi(s->left + clampi(col, 0, SCREEN_COLS), s->left, s->right);
    touch(s);
}

void screen_move(screen *s, int drow, int dcol)
{
    s->wrap_pending = 0;
    // A step of a whole screen reaches any edge already, so limiting it loses nothing and keeps
    // the sums below from overflowing.
    drow = clampi(drow, -SCREEN_ROWS, SCREEN_ROWS);
    dcol = clampi(dcol, -SCREEN_COLS, SCREEN_COLS);
    s->row = clampi(s->row + drow, s->top, s->bottom);
    s->col = clampi(s->col + dcol, s->left, s->right);
    touch(s);
}

void screen_clear(screen *s)
{
    for (int r = s->top; r <= s->bottom; r++)
        blank_cells(s, r, s->left, s->right, s->attr);
    s->row = s->top;
    s->col = s->left;
    s->wrap_pending = 0;
    touch(s);
}

void screen_clear_line(screen *s, int mode)
{
    // Both ends are inclusive, so modes 0 and 1 each erase the cell under the cursor as well. The
    // cursor and a pending wrap stay as they are.
    int from = s->left, to = s->right;
    if (mode == 0)
        from = s->col;
    else if (mode == 1)
        to = s->col;
    else if (mode != 2)
        return;
    blank_cells(s, s->row, from, to, s->attr);
    touch(s);
}

void screen_clear_display(screen *s, int mode)
{
    if (mode == 2) {
        screen_clear(s);
        return;
    }
    if (mode == 0) {
        screen_clear_line(s, 0);
        for (int r = s->row + 1; r <= s->bottom; r++)
            blank_cells(s, r, s->left, s->right, s->attr);
    } else if (mode == 1) {
        screen_clear_line(s, 1);
        for (int r = s->top; r < s->row; r++)
            blank_cells(s, r, s->left, s->right, s->attr);
    }
    touch(s);
}

void screen_fill_area(screen *s, int top, int left, int bottom, int right, uint8_t ch, uint8_t attr)
{
    int height = s->bottom - s->top + 1;
    int width = s->right - s->left + 1;
    // A rectangle wholly outside the window is turned away before clamping, which would otherwise
    // pull it onto the edge and paint cells there. One that is partly outside is cut to fit.
    if (bottom < 0 || right < 0 || top >= height || left >= width)
        return;
    top = clampi(top, 0, height - 1) + s->top;
    bottom = clampi(bottom, 0, height - 1) + s->top;
    left = clampi(left, 0, width - 1) + s->left;
    right = clampi(right, 0, width - 1) + s->left;
    for (int r = top; r <= bottom; r++)
        for (int c = left; c <= right; c++) {
            s->cells[r][c].ch = ch;
            s->cells[r][c].attr = attr;
        }
    touch(s);
}

void screen_insert_blank(screen *s)
{
    screen_cell *row = s->cells[s->row];
    // The cell in the window's last column drops off and cells beyond the window stay put. In the
    // last column the count is 0 and only the blank is written.
    memmove(&row[s->col + 1], &row[s->col], (size_t)(s->right - s->col) * sizeof(screen_cell));
    row[s->col].ch = ' ';
    row[s->col].attr = s->attr;
    touch(s);
}

void screen_delete_char(screen *s)
{
    screen_cell *row = s->cells[s->row];
    memmove(&row[s->col], &row[s->col + 1], (size_t)(s->right - s->col) * sizeof(screen_cell));
    row[s->right].ch = ' ';
    row[s->right].attr = s->attr;
    touch(s);
}

void screen_save_cursor(screen *s)
{
    // Kept in screen coordinates, so a later change of window does not shift the saved place.
    // Nothing visible changes, so the counter is left alone.
    s->saved_row = s->row;
    s->saved_col = s->col;
}

void screen_restore_cursor(screen *s)
{
    s->wrap_pending = 0;
    // Without an earlier save this is row 0, column 0 from screen_init, which keep_cursor then
    // brings into the window.
    s->row = s->saved_row;
    s->col = s->saved_col;
    keep_cursor(s);
    touch(s);
}

// --- the session's local screen

// Returns a screen in its start state, for the static initialiser, so that
// the model is drawable even before session start calls phys_init.
static screen initial_screen(void)
{
    screen s;
    screen_init(&s);
    return s;
}

screen phys_screen = initial_screen();

void phys_window(int left, int top, int right, int bottom)
{
    screen_set_window(&phys_screen, left, top, right, bottom);
}

void phys_gotoxy(int col, int row)
{
    // The arguments come column first and 1-based, while screen_goto takes the row first and
    // 0-based. A 0 becomes -1 and is limited to the window's first row or column.
    screen_goto(&phys_screen, row - 1, col - 1);
}

void phys_cputs(const char *text)
{
    if (!text)
        return;
    // The cast keeps characters from 128 up as their CP437 codes where char is signed.
    for (; *text; text++)
        screen_put(&phys_screen, (uint8_t)*text);
}

void phys_setattrib(uint8_t attr)
{
    phys_screen.attr = attr;
}

void phys_clrscr(void)
{
    screen_clear(&phys_screen);
}

// A box drawn by phys_createwin and what it covered.
struct phys_win {
    int used;
    int left, top, right, bottom;  // 0-based screen coordinates
    int row, col, wrap_pending;
    // Has room for the full screen and is indexed by screen coordinates, so a box's cells go back
    // to the same row and column they came from.
    screen_cell under[SCREEN_ROWS][SCREEN_COLS];
};

#define PHYS_MAX_WINS 4
static phys_win phys_wins[PHYS_MAX_WINS];
// Screen coordinates of the cursor at the latest box drawn; -1 until there has been one. Removing
// a box does not reset them.
static int createwin_row = -1, createwin_col = -1;

void restore_cursor(void)
{
    if (createwin_row < 0)
        return;
    // Set directly, as screen_goto would take these screen coordinates as relative to the window.
    phys_screen.row = createwin_row;
    phys_screen.col = createwin_col;
    phys_screen.wrap_pending = 0;
    keep_cursor(&phys_screen);
    touch(&phys_screen);
}

void *phys_createwin(int left, int top, int right, int bottom, uint8_t attr, const char *title)
{
    // Refusing right <= left and bottom <= top makes the box at least 2 x 2, so its four corners
    // are separate cells. Coordinates are not clamped here: a box that does not fit is refused
    // whole.
    if (left < 1 || top < 1 || right > SCREEN_COLS || bottom > SCREEN_ROWS || right <= left || bottom <= top)
        return nullptr;
    phys_win *w = nullptr;
    for (auto &slot : phys_wins)
        if (!slot.used) {
            w = &slot;
            break;
        }
    if (!w)
        return nullptr;
    screen *s = &phys_screen;
    w->used = 1;
    w->left = left - 1;
    w->top = top - 1;
    w->right = right - 1;
    w->bottom = bottom - 1;
    w->row = s->row;
    w->col = s->col;
    w->wrap_pending = s->wrap_pending;
    createwin_row = s->row;
    createwin_col = s->col;
    // Saved before anything is drawn, and as cells rather than row names, since a scroll while the
    // box is open may rename the rows.
    for (int r = w->top; r <= w->bottom; r++)
        memcpy(w->under[r], s->cells[r], sizeof w->under[r]);

    static const uint8_t single_line[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    uint8_t box[6];
    memcpy(box, od_control.od_box_chars, 6);
    // The single-line set comes in only when all six bytes are zero; a set with some of them zero
    // is used as given.
    int unset = 1;
    for (uint8_t b : box)
        if (b)
            unset = 0;
    if (unset)
        memcpy(box, single_line, 6);

    for (int r = w->top; r <= w->bottom; r++)
        for (int c = w->left; c <= w->right; c++) {
            uint8_t ch = ' ';
            int edge_row = (r == w->top) ? 0 : (r == w->bottom ? 2 : 1);
            if (c == w->left)
                ch = edge_row == 0 ? box[0] : (edge_row == 2 ? box[4] : box[3]);
            else if (c == w->right)
                ch = edge_row == 0 ? box[2] : (edge_row == 2 ? box[5] : box[3]);
            else if (edge_row != 1)
                ch = box[1];
            s->cells[r][c].ch = ch;
            s->cells[r][c].attr = attr;
        }
    if (title && *title) {
        int room = w->right - w->left - 1;
        int len = (int)strnlen(title, (size_t)SCREEN_COLS);
        if (len > room)
            len = room;
        // Centres the title between the corners, with an odd spare column going to the right. For
        // a box over columns 9..29, room is 19 and a title of 5 starts at 10 + 7 = 17. A title
        // longer than the room is cut, so the corners survive. Only characters are written; the
        // attribute is already the box's.
        int start = w->left + 1 + (room - len) / 2;
        for (int i = 0; i < len; i++)
            s->cells[w->top][start + i].ch = (uint8_t)title[i];
    }
    touch(s);
    return w;
}

void phys_delwin(void *win)
{
    // The handle is compared with the slots and never followed, so a null, foreign or already
    // removed one matches nothing.
    phys_win *w = nullptr;
    for (auto &slot : phys_wins)
        if (&slot == win && slot.used)
            w = &slot;
    if (!w)
        return;
    screen *s = &phys_screen;
    // Puts back what was there when this box was drawn. Boxes that overlap must therefore be
    // removed newest first, or an older box's cells would overwrite part of one still open.
    for (int r = w->top; r <= w->bottom; r++)
        memcpy(&s->cells[r][w->left], &w->under[r][w->left],
               (size_t)(w->right - w->left + 1) * sizeof(screen_cell));
    s->row = w->row;
    s->col = w->col;
    s->wrap_pending = w->wrap_pending;
    // The window may have changed while the box was open, so the saved cursor may now lie outside
    // it.
    keep_cursor(s);
    w->used = 0;
    touch(s);
}
