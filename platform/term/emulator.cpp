// The ANSI and AVATAR emulator of the local screen. One table (emu_table
// below) says, for each parser state and byte range, which handler runs and
// which state follows; the handlers call only screen-model operations
// (screen.h). Unknown sequences are swallowed whole; a broken one ends where
// it breaks and the breaking byte is taken afresh. Form feed and AVATAR ^L
// clear the window in the current attribute and keep it (the classic AVATAR
// reset to attribute 3 is not made, so a caller without colour never turns the
// local screen cyan).
#include "platform/term/emulator.h"

#include <cstring>

#include "platform/term/screen.h"

enum {
    EMU_GROUND,
    EMU_ESC,         // after ESC
    EMU_ESC_INTER,   // ESC and intermediate bytes: swallowed up to the final byte
    EMU_CSI,         // after ESC [: parameters
    EMU_CSI_IGNORE,  // a CSI that is not ours: swallowed up to the final byte
    EMU_AVT_CMD,     // after ^V: the command byte
    EMU_AVT_ARGS,    // the command's argument bytes
    EMU_RPT_CHAR,    // after ^Y: the character
    EMU_RPT_COUNT,   // after ^Y ch: the count
};

#define SAME -1    // stay in the state
#define CHOSEN -2  // the handler sets the state

typedef void (*emu_handler)(emulator *e, uint8_t b);

struct emu_row {
    int state;
    uint8_t lo, hi;   // byte range, inclusive
    emu_handler run;  // null: nothing to do
    int next;         // state after the byte, SAME or CHOSEN
    int again;        // the byte is taken again in the next state
};

// PC colour numbers of ANSI colours 0..7 (black, red, green, yellow, blue,
// magenta, cyan, white).
static const uint8_t ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Returns CSI parameter i, or def when it is absent or 0.
static int param(const emulator *e, int i, int def)
{
    if (i >= e->nparams || e->params[i] == 0)
        return def;
    return e->params[i];
}

// --- ground

static void h_print(emulator *e, uint8_t b)
{
    screen *s = e->scr;
    if (e->insert) {
        if (s->wrap_pending && s->wrap) {  // the character goes to the next line: insert there
            screen_put(s, '\r');
            screen_put(s, '\n');
        }
        screen_insert_blank(s);
    }
    screen_glyph(s, b);
}

static void h_control(emulator *e, uint8_t b)
{
    screen_put(e->scr, b);  // CR, LF, BS, BEL, TAB
}

static void h_clear_window(emulator *e, uint8_t)
{
    e->insert = 0;
    screen_clear(e->scr);
}

// --- ESC

static void h_esc_final(emulator *e, uint8_t b)
{
    screen *s = e->scr;
    switch (b) {
    case '7':
        screen_save_cursor(s);
        break;
    case '8':
        screen_restore_cursor(s);
        break;
    case 'D':  // index
        screen_put(s, '\n');
        break;
    case 'E':  // next line
        screen_put(s, '\r');
        screen_put(s, '\n');
        break;
    case 'M':  // reverse index
        if (s->row == s->top)
            screen_scroll_area(s, 0, 0, s->bottom - s->top, s->right - s->left, 1, 0, s->attr);
        else
            screen_move(s, -1, 0);
        break;
    case 'c':  // reset
        s->attr = 0x07;
        s->wrap = 1;
        e->reverse = 0;
        e->insert = 0;
        screen_clear(s);
        break;
    default:
        break;  // not ours: swallowed
    }
}

// --- CSI

static void h_csi_start(emulator *e, uint8_t)
{
    memset(e->params, 0, sizeof e->params);
    e->nparams = 0;
    e->private_mark = 0;
}

static void h_csi_digit(emulator *e, uint8_t b)
{
    if (e->nparams == 0)
        e->nparams = 1;
    if (e->nparams > EMU_MAX_PARAMS)
        return;
    int *p = &e->params[e->nparams - 1];
    *p = *p * 10 + (b - '0');
    if (*p > EMU_PARAM_MAX)
        *p = EMU_PARAM_MAX;
}

static void h_csi_separator(emulator *e, uint8_t)
{
    if (e->nparams == 0)
        e->nparams = 1;
    if (e->nparams <= EMU_MAX_PARAMS)
        e->nparams++;  // one past the table marks "dropped"
}

static void h_csi_private(emulator *e, uint8_t b)
{
    if (e->nparams == 0 && !e->private_mark)
        e->private_mark = b;
    else
        e->state = EMU_CSI_IGNORE;  // a marker among the parameters: not a sequence we know
}

static void sgr_colour(emulator *e, int fg, uint8_t pc)
{
    screen *s = e->scr;
    if (e->reverse)
        fg = !fg;
    if (fg)
        s->attr = (uint8_t)((s->attr & 0xF8) | pc);
    else
        s->attr = (uint8_t)((s->attr & 0x8F) | (pc << 4));
}

static void sgr_swap(screen *s)
{
    uint8_t fg = s->attr & 0x07, bg = (s->attr >> 4) & 0x07;
    s->attr = (uint8_t)((s->attr & 0x88) | (fg << 4) | bg);
}

// Select Graphic Rendition on the PC attribute.
static void csi_sgr(emulator *e)
{
    screen *s = e->scr;
    int n = e->nparams < EMU_MAX_PARAMS ? e->nparams : EMU_MAX_PARAMS;
    if (n == 0)
        n = 1;  // ESC[m is ESC[0m
    for (int i = 0; i < n; i++) {
        int p = e->params[i];
        if (p == 0) {
            s->attr = 0x07;
            e->reverse = 0;
        } else if (p == 1) {
            s->attr |= 0x08;
        } else if (p == 2 || p == 22) {
            s->attr &= (uint8_t)~0x08;
        } else if (p == 5 || p == 6) {
            s->attr |= 0x80;
        } else if (p == 25) {
            s->attr &= (uint8_t)~0x80;
        } else if (p == 7) {
            if (!e->reverse)
                sgr_swap(s);
            e->reverse = 1;
        } else if (p == 27) {
            if (e->reverse)
                sgr_swap(s);
            e->reverse = 0;
        } else if (p >= 30 && p <= 37) {
            sgr_colour(e, 1, ansi_to_pc[p - 30]);
        } else if (p == 39) {
            sgr_colour(e, 1, 7);
        } else if (p >= 40 && p <= 47) {
            sgr_colour(e, 0, ansi_to_pc[p - 40]);
        } else if (p == 49) {
            sgr_colour(e, 0, 0);
        } else if (p >= 90 && p <= 97) {
            sgr_colour(e, 1, ansi_to_pc[p - 90]);
            s->attr |= 0x08;
        }
    }
}

static void h_csi_final(emulator *e, uint8_t b)
{
    screen *s = e->scr;
    int n = param(e, 0, 1);
    int rel_row = s->row - s->top;
    int width = s->right - s->left + 1, height = s->bottom - s->top + 1;

    if (e->private_mark) {
        if ((b == 'h' || b == 'l') && (e->private_mark == '?' || e->private_mark == '=') && e->nparams >= 1 &&
            e->params[0] == 7) {
            s->wrap = b == 'h';
            s->wrap_pending = 0;
        }
        return;
    }
    // clang-format off
    switch (b) {
    case 'A': screen_move(s, -n, 0); break;
    case 'B': screen_move(s, n, 0); break;
    case 'C': screen_move(s, 0, n); break;
    case 'D': screen_move(s, 0, -n); break;   // ESC[255D: column 1
    case 'E': screen_move(s, n, 0); screen_goto(s, s->row - s->top, 0); break;
    case 'F': screen_move(s, -n, 0); screen_goto(s, s->row - s->top, 0); break;
    case 'G': screen_goto(s, rel_row, n - 1); break;
    case 'd': screen_goto(s, n - 1, s->col - s->left); break;
    case 'H':
    case 'f': screen_goto(s, param(e, 0, 1) - 1, param(e, 1, 1) - 1); break;
    case 'J': screen_clear_display(s, e->nparams ? e->params[0] : 0); break;
    case 'K': screen_clear_line(s, e->nparams ? e->params[0] : 0); break;
    case 'm': csi_sgr(e); break;
    case 's': screen_save_cursor(s); break;
    case 'u': screen_restore_cursor(s); break;
    case '@':
        for (int i = 0; i < n && i < width; i++)
            screen_insert_blank(s);
        break;
    case 'P':
        for (int i = 0; i < n && i < width; i++)
            screen_delete_char(s);
        break;
    case 'L': screen_scroll_area(s, rel_row, 0, height - 1, width - 1, n, 0, s->attr); break;
    case 'M': screen_scroll_area(s, rel_row, 0, height - 1, width - 1, n, 1, s->attr); break;
    case 'h':
    case 'l':
        if (e->nparams >= 1 && e->params[0] == 7) {  // the older form of ?7h / ?7l
            s->wrap = b == 'h';
            s->wrap_pending = 0;
        }
        break;
    default:
        break;  // not ours: swallowed
    }
    // clang-format on
}

// --- AVATAR

// Carries out the gathered AVATAR command.
static void avt_run(emulator *e)
{
    screen *s = e->scr;
    const uint8_t *a = e->avt;
    int rel_row = s->row - s->top, rel_col = s->col - s->left;
    // clang-format off
    switch (e->avt_cmd) {
    case 0x01: s->attr = a[0]; e->reverse = 0; break;
    case 0x02: s->attr |= 0x80; break;
    case 0x03: screen_move(s, -1, 0); break;
    case 0x04: screen_move(s, 1, 0); break;
    case 0x05: screen_move(s, 0, -1); break;
    case 0x06: screen_move(s, 0, 1); break;
    case 0x07: screen_clear_line(s, 0); break;
    case 0x08: screen_goto(s, a[0] - 1, a[1] - 1); break;
    case 0x09: e->insert = 1; break;
    case 0x0A:  // scroll area up: lines, top, left, bottom, right (0 lines: blank it)
    case 0x0B:  // scroll area down
        screen_scroll_area(s, a[1] - 1, a[2] - 1, a[3] - 1, a[4] - 1, a[0] ? a[0] : SCREEN_ROWS,
                           e->avt_cmd == 0x0A, s->attr);
        break;
    case 0x0C:  // clear area from the cursor: attribute, lines, columns
        s->attr = a[0];
        if (a[1] && a[2])
            screen_fill_area(s, rel_row, rel_col, rel_row + a[1] - 1, rel_col + a[2] - 1, ' ', a[0]);
        break;
    case 0x0D:  // fill area from the cursor: attribute, character, lines, columns
        s->attr = a[0];
        if (a[2] && a[3])
            screen_fill_area(s, rel_row, rel_col, rel_row + a[2] - 1, rel_col + a[3] - 1, a[1], a[0]);
        break;
    case 0x0E: screen_delete_char(s); break;
    case 0x19: {  // repeat pattern: length, pattern, count
        int len = a[0], count = a[len + 1];
        for (int i = 0; i < count; i++)
            for (int j = 0; j < len; j++)
                h_print(e, a[1 + j]);
        break;
    }
    default:
        break;
    }
    // clang-format on
}

// Argument bytes each AVATAR command takes; -1 for a command we do not know.
static int avt_args(uint8_t cmd)
{
    // clang-format off
    switch (cmd) {
    case 0x01: return 1;
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: return 0;
    case 0x08: return 2;
    case 0x09: return 0;
    case 0x0A: case 0x0B: return 5;
    case 0x0C: return 3;
    case 0x0D: return 4;
    case 0x0E: return 0;
    case 0x19: return 1;  // the length; the pattern and the count follow
    default: return -1;
    }
    // clang-format on
}

static void h_avt_command(emulator *e, uint8_t b)
{
    e->insert = 0;  // every ^V command ends insert mode (^V^I starts it again)
    e->avt_cmd = b;
    e->avt_have = 0;
    e->avt_need = avt_args(b);
    if (e->avt_need < 0) {
        e->state = EMU_GROUND;  // unknown: the two bytes are swallowed
    } else if (e->avt_need == 0) {
        avt_run(e);
        e->state = EMU_GROUND;
    } else {
        e->state = EMU_AVT_ARGS;
    }
}

static void h_avt_arg(emulator *e, uint8_t b)
{
    if (e->avt_have < (int)sizeof e->avt)
        e->avt[e->avt_have++] = b;
    if (e->avt_cmd == 0x19 && e->avt_have == 1)
        e->avt_need = 1 + b + 1;
    if (e->avt_have >= e->avt_need) {
        avt_run(e);
        e->state = EMU_GROUND;
    }
}

static void h_repeat_char(emulator *e, uint8_t b)
{
    e->rpt_ch = b;
}

static void h_repeat_count(emulator *e, uint8_t b)
{
    for (int i = 0; i < b; i++)
        h_print(e, e->rpt_ch);
}

// The state table: the first row of the byte's state whose range holds it.
static const emu_row emu_table[] = {
    // state           lo    hi    handler           next            again
    {EMU_GROUND, 0x00, 0x00, nullptr, SAME, 0},          // NUL: nothing
    {EMU_GROUND, 0x07, 0x0A, h_control, SAME, 0},        // BEL BS TAB LF
    {EMU_GROUND, 0x0C, 0x0C, h_clear_window, SAME, 0},   // FF, AVATAR ^L
    {EMU_GROUND, 0x0D, 0x0D, h_control, SAME, 0},        // CR
    {EMU_GROUND, 0x16, 0x16, nullptr, EMU_AVT_CMD, 0},   // ^V
    {EMU_GROUND, 0x19, 0x19, nullptr, EMU_RPT_CHAR, 0},  // ^Y
    {EMU_GROUND, 0x1B, 0x1B, nullptr, EMU_ESC, 0},       // ESC
    {EMU_GROUND, 0x00, 0xFF, h_print, SAME, 0},          // glyphs, other controls too

    {EMU_ESC, '[', '[', h_csi_start, EMU_CSI, 0},
    {EMU_ESC, 0x1B, 0x1B, nullptr, SAME, 0},        // ESC ESC: start again
    {EMU_ESC, 0x18, 0x18, nullptr, EMU_GROUND, 0},  // CAN cancels
    {EMU_ESC, 0x1A, 0x1A, nullptr, EMU_GROUND, 0},  // SUB cancels
    {EMU_ESC, 0x00, 0x1F, nullptr, EMU_GROUND, 1},  // broken: the control counts
    {EMU_ESC, 0x20, 0x2F, nullptr, EMU_ESC_INTER, 0},
    {EMU_ESC, 0x30, 0x7E, h_esc_final, EMU_GROUND, 0},
    {EMU_ESC, 0x7F, 0xFF, nullptr, EMU_GROUND, 1},  // broken: the byte is shown

    {EMU_ESC_INTER, 0x20, 0x2F, nullptr, SAME, 0},
    {EMU_ESC_INTER, 0x30, 0x7E, nullptr, EMU_GROUND, 0},  // swallowed whole
    {EMU_ESC_INTER, 0x1B, 0x1B, nullptr, EMU_ESC, 0},
    {EMU_ESC_INTER, 0x18, 0x18, nullptr, EMU_GROUND, 0},
    {EMU_ESC_INTER, 0x1A, 0x1A, nullptr, EMU_GROUND, 0},
    {EMU_ESC_INTER, 0x00, 0xFF, nullptr, EMU_GROUND, 1},

    {EMU_CSI, '0', '9', h_csi_digit, SAME, 0},
    {EMU_CSI, ';', ';', h_csi_separator, SAME, 0},
    {EMU_CSI, '<', '?', h_csi_private, SAME, 0},
    {EMU_CSI, ':', ':', nullptr, EMU_CSI_IGNORE, 0},    // sub-parameters: not ours
    {EMU_CSI, 0x20, 0x2F, nullptr, EMU_CSI_IGNORE, 0},  // intermediates: not ours
    {EMU_CSI, 0x40, 0x7E, h_csi_final, EMU_GROUND, 0},
    {EMU_CSI, 0x1B, 0x1B, nullptr, EMU_ESC, 0},
    {EMU_CSI, 0x18, 0x18, nullptr, EMU_GROUND, 0},
    {EMU_CSI, 0x1A, 0x1A, nullptr, EMU_GROUND, 0},
    {EMU_CSI, 0x00, 0xFF, nullptr, EMU_GROUND, 1},  // broken

    {EMU_CSI_IGNORE, 0x20, 0x3F, nullptr, SAME, 0},
    {EMU_CSI_IGNORE, 0x40, 0x7E, nullptr, EMU_GROUND, 0},  // swallowed whole
    {EMU_CSI_IGNORE, 0x1B, 0x1B, nullptr, EMU_ESC, 0},
    {EMU_CSI_IGNORE, 0x18, 0x18, nullptr, EMU_GROUND, 0},
    {EMU_CSI_IGNORE, 0x1A, 0x1A, nullptr, EMU_GROUND, 0},
    {EMU_CSI_IGNORE, 0x00, 0xFF, nullptr, EMU_GROUND, 1},

    {EMU_AVT_CMD, 0x00, 0xFF, h_avt_command, CHOSEN, 0},
    {EMU_AVT_ARGS, 0x00, 0xFF, h_avt_arg, CHOSEN, 0},
    {EMU_RPT_CHAR, 0x00, 0xFF, h_repeat_char, EMU_RPT_COUNT, 0},
    {EMU_RPT_COUNT, 0x00, 0xFF, h_repeat_count, EMU_GROUND, 0},
};

emulator phys_emu = {&phys_screen, EMU_GROUND, {}, 0, 0, 0, 0, 0, {}, 0, 0, 0};

void emu_init(emulator *e, screen *s)
{
    memset(e, 0, sizeof *e);
    e->scr = s;
    e->state = EMU_GROUND;
}

void phys_init(void)
{
    screen_init(&phys_screen);
    emu_init(&phys_emu, &phys_screen);
}

// Returns the table row for byte b in the emulator's state (every state ends
// in a row that takes any byte).
static const emu_row *emu_find(int state, uint8_t b)
{
    for (const emu_row &r : emu_table)
        if (r.state == state && b >= r.lo && b <= r.hi)
            return &r;
    return &emu_table[7];  // unreachable: the ground row for any byte
}

static void emu_step(emulator *e, uint8_t b)
{
    for (int pass = 0; pass < 2; pass++) {
        const emu_row *r = emu_find(e->state, b);
        int before = e->state;
        if (r->run)
            r->run(e, b);
        if (r->next == CHOSEN || (r->next == SAME && e->state != before))
            ;  // the handler chose
        else if (r->next != SAME)
            e->state = r->next;
        if (!r->again)
            return;
    }
}

void emu_feed(emulator *e, const void *bytes, size_t n)
{
    if (!e || !e->scr || !bytes)
        return;
    const uint8_t *p = (const uint8_t *)bytes;
    for (size_t i = 0; i < n; i++)
        emu_step(e, p[i]);
}
