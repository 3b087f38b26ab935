#!/usr/bin/env python3
# Draws the door's four built-in screens and writes them out as ostrel_1.cpp to
# ostrel_4.cpp: each screen is painted on an 80 x 25 canvas of CP437 cells and
# PC attributes, then written as plain CP437 text (ASCII) or as ANSI art that
# uses only SGR 0, 1, 30, 34, 36, 37, 40 and 44, CUF with a count and ESC[255D.
# Every SGR of the art names both colours, so that a terminal whose own
# background is not black (xterm's white) shows none of its own in it.
# Run it from anywhere after changing the art; --png DIR also draws previews.
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# CP437 bytes of the characters the art uses, by their Unicode forms.
CP437 = {
    '█': 0xDB, '▄': 0xDC, '▌': 0xDD, '▐': 0xDE, '▀': 0xDF,
    '░': 0xB0, '▒': 0xB1, '▓': 0xB2, '│': 0xB3, '─': 0xC4,
    '┌': 0xDA, '┐': 0xBF, '└': 0xC0, '┘': 0xD9, '■': 0xFE,
    '°': 0xF8, '·': 0xFA, '═': 0xCD,
}

# PC colours.
BLACK, BLUE, CYAN, GREY = 0, 1, 3, 7
DGREY, BBLUE, BCYAN, WHITE = 8, 9, 11, 15
ANSI_FG = {BLACK: 30, BLUE: 34, CYAN: 36, GREY: 37}
ANSI_BG = {BLACK: 40, BLUE: 44}


def attr(fg, bg=BLACK):
    return fg | (bg << 4)


class Canvas:
    def __init__(self, rows):
        self.rows = rows
        self.cells = [[(' ', attr(GREY)) for _ in range(80)] for _ in range(rows)]

    # row and col are 1-based, as the screens are described.
    def put(self, row, col, text, a=attr(GREY)):
        for i, ch in enumerate(text):
            assert 1 <= col + i <= 79, (row, col, text)
            self.cells[row - 1][col - 1 + i] = (ch, a)

    def fill(self, row, col, n, ch, a):
        self.put(row, col, ch * n, a)

    def get(self, row, col):
        return self.cells[row - 1][col - 1]


def byte_of(ch):
    if ch in CP437:
        return CP437[ch]
    o = ord(ch)
    assert 0x20 <= o < 0x7F, ch
    return o


def c_literal(data, indent='    '):
    """The bytes as C string literals, one screen row a line."""
    lines = []
    rows = data.split(b'\n')
    for i, row in enumerate(rows):
        if i < len(rows) - 1:
            row += b'\n'
        if not row:
            continue
        s, prev_hex = '', False
        for b in row:
            ch = chr(b)
            if 0x20 <= b < 0x7F and b not in (0x22, 0x5C):
                # A hex escape swallows the hex digits after it: split the literal.
                if prev_hex and ch in '0123456789abcdefABCDEF':
                    s += '" "'
                s += ch
                prev_hex = False
            elif b in (0x0D, 0x0A, 0x22, 0x5C):
                s += {0x0D: '\\r', 0x0A: '\\n', 0x22: '\\"', 0x5C: '\\\\'}[b]
                prev_hex = False
            else:
                s += '\\x%02x' % b
                prev_hex = True
        lines.append(indent + '"' + s + '"')
    return '\n'.join(lines)


def ascii_text(cv):
    out = bytearray()
    for r in range(1, cv.rows + 1):
        row = ''.join(cv.get(r, c)[0] for c in range(1, 80)).rstrip(' ')
        out += bytes(byte_of(ch) for ch in row) + b'\r\n'
    return bytes(out)


class AnsiWriter:
    def __init__(self):
        self.out = bytearray(b'\x1b[?7h\x1b[255D')
        # nothing known of the terminal's colour: the first SGR starts from 0
        self.bright, self.fg, self.bg = None, None, None

    def sgr(self, params):
        self.out += b'\x1b[' + ';'.join(str(p) for p in params).encode() + b'm'

    def colour(self, a, blank):
        fg, bg = a & 7, (a >> 4) & 7
        bright = 1 if a & 8 else 0
        assert fg in ANSI_FG and bg in ANSI_BG, hex(a)
        if blank and self.fg is not None:  # a blank only needs its background
            fg, bright = self.fg, self.bright
        if (bright, fg, bg) == (self.bright, self.fg, self.bg):
            return
        reset = self.bright is None or (self.bright and not bright)
        params = [0] if reset else []
        if bright and (reset or not self.bright):
            params.append(1)
        params += [ANSI_FG[fg], ANSI_BG[bg]]
        self.sgr(params)
        self.bright, self.fg, self.bg = bright, fg, bg

    def row(self, cells, last):
        """Writes one row; cells is a list of (ch, attr). last: no line break."""
        end = len(cells)
        while end > 0 and cells[end - 1][0] == ' ' and not (cells[end - 1][1] >> 4) & 7:
            end -= 1
        i = 0
        while i < end:
            ch, a = cells[i]
            if ch == ' ' and not (a >> 4) & 7:
                j = i
                while j < end and cells[j][0] == ' ' and not (cells[j][1] >> 4) & 7:
                    j += 1
                if j - i >= 3:
                    self.out += b'\x1b[%dC' % (j - i)
                    i = j
                    continue
                for _ in range(j - i):
                    self.colour(a, True)
                    self.out.append(0x20)
                i = j
                continue
            self.colour(a, ch == ' ')
            self.out.append(byte_of(ch))
            i += 1
        if last:
            return
        if self.bg not in (None, BLACK):  # a scroll must not paint the new row blue
            self.sgr([ANSI_FG[self.fg], 40])
            self.bg = BLACK
        self.out += b'\r\n'

    def finish(self, line_break):
        self.out += b'\x1b[0;37;40m'  # the door's grey on black, named
        self.out += b'\r\n' if line_break else b'\x1b[255D'
        return bytes(self.out)


def ansi_text(cv, line_break=True):
    w = AnsiWriter()
    for r in range(1, cv.rows + 1):
        w.row([cv.get(r, c) for c in range(1, 80)], last=(r == cv.rows))
    return w.finish(line_break)


# ----------------------------------------------------------------- ASCII art

def ascii_box(cv, rows):
    """The 79-column frame: full blocks down the sides, half blocks on top
    and along the bottom row, degree signs in the inner corners."""
    cv.put(1, 1, '█' + '▀' * 77 + '█')
    for r in range(2, rows):
        cv.put(r, 1, '█')
        cv.put(r, 79, '█')
    cv.put(rows, 1, '▀' * 79)
    for r in (2, rows - 1):
        cv.put(r, 4, '°')
        cv.put(r, 76, '°')


# The logo's letters, drawn on a grid of half-character pixels (8 high).
FONT = {
    'O': ['.XXXXX.', 'XX...XX', 'XX...XX', 'XX...XX',
          'XX...XX', 'XX...XX', 'XX...XX', '.XXXXX.'],
    'S': ['.XXXXX.', 'XX...XX', 'XX.....', '.XXXXX.',
          '.....XX', '.....XX', 'XX...XX', '.XXXXX.'],
    'T': ['XXXXXXXX', '...XX...', '...XX...', '...XX...',
          '...XX...', '...XX...', '...XX...', '...XX...'],
    'R': ['XXXXXX.', 'XX...XX', 'XX...XX', 'XXXXXX.',
          'XX.XX..', 'XX..XX.', 'XX...XX', 'XX...XX'],
    'E': ['XXXXXXX', 'XX.....', 'XX.....', 'XXXXXX.',
          'XX.....', 'XX.....', 'XX.....', 'XXXXXXX'],
    'L': ['XX.....', 'XX.....', 'XX.....', 'XX.....',
          'XX.....', 'XX.....', 'XX.....', 'XXXXXXX'],
}
HALF = {(0, 0): ' ', (1, 0): '▀', (0, 1): '▄', (1, 1): '█'}


def logo_rows(word='OSTREL', gap=2):
    rows = ['', '', '', '']
    for n, letter in enumerate(word):
        px = FONT[letter]
        for r in range(4):
            top, bottom = px[2 * r], px[2 * r + 1]
            rows[r] += ''.join(HALF[(top[c] == 'X', bottom[c] == 'X')]
                               for c in range(len(top)))
            if n < len(word) - 1:
                rows[r] += ' ' * gap
    return rows


TITLE = 'R E G I S T E R E D   B B S   L I S T'
VERSION = 'Ostrel Version 1.00'
MENU = [('1', 'Search By Name'), ('2', 'Search By State'),
        ('3', 'Search By Phone Number'), ('4', 'View List Of Registered Boards'),
        ('Q', 'Quit')]


def centre_col(text):
    return 40 - len(text) // 2


def menu_ascii():
    cv = Canvas(17)
    ascii_box(cv, 10)
    logo = logo_rows()
    for i, row in enumerate(logo):
        cv.put(3 + i, centre_col(row), row)
    cv.put(8, centre_col(TITLE), TITLE)
    cv.put(11, 7, '■ ' + VERSION + ' ■')
    for i, (key, words) in enumerate(MENU):
        cv.put(13 + i, 27, '<%s> %s' % (key, words))
    return cv


def name_ascii():
    cv = Canvas(10)
    ascii_box(cv, 10)
    cv.put(3, 33, 'Search By Name')
    cv.fill(4, 31, 18, '─', attr(GREY))
    cv.put(5, 4, 'You can search for a full or partial BBS name, and all boards that contain')
    cv.put(6, 4, 'the specified text will be displayed.  The search is not case-sensitive.')
    cv.put(8, 8, 'Example: "house" finds any BBS with "house" as part of its name')
    return cv


def state_ascii():
    cv = Canvas(11)
    ascii_box(cv, 11)
    cv.put(3, 32, 'Search By State')
    cv.fill(4, 30, 19, '─', attr(GREY))
    cv.put(5, 5, 'Enter the name (full or partial) of the state, province, or country to')
    cv.put(6, 5, 'search for.  The text you enter must occur at the start of the name:')
    cv.put(8, 8, 'Examples: "kan"    would find "Kansas"')
    cv.put(9, 18, '"north"  would find "North Carolina" and "North Dakota"')
    return cv


def phone_ascii():
    cv = Canvas(10)
    ascii_box(cv, 10)
    cv.put(3, 30, 'Search By Phone Number')
    cv.fill(4, 28, 26, '─', attr(GREY))
    cv.put(5, 16, 'Enter a full or partial phone number to search for.')
    cv.put(7, 11, 'Example: "913-" would find all BBS\'s in the "913" area code.')
    return cv


# ------------------------------------------------------------------ ANSI art

# A band of shades that runs diagonally: the shade at a cell depends on
# column + slope * row, so each row is the one above shifted along.
BAND = [('░', attr(BLUE)), ('▒', attr(BLUE)), ('▓', attr(BLUE)), ('█', attr(BLUE)),
        ('▓', attr(BCYAN, BLUE)), ('▒', attr(BCYAN, BLUE)), ('░', attr(BCYAN, BLUE)),
        ('▒', attr(CYAN, BLUE)), ('▓', attr(CYAN, BLUE)), ('▒', attr(BLUE)),
        (' ', attr(GREY)), (' ', attr(GREY))]


def band_cell(row, col, slope=1):
    return BAND[(col + slope * row) % len(BAND)]


def paint_band(cv, row, first=1, last=79, slope=1):
    for c in range(first, last + 1):
        ch, a = band_cell(row, c, slope)
        cv.put(row, c, ch, a)


# The main menu's frame: a bevelled slab of shades, light along the top and
# left, dark along the bottom and right, three columns thick at the sides.
def menu_frame(cv, top, bottom):
    light = [('█', attr(BCYAN)), ('▓', attr(BCYAN, BLUE)), ('▒', attr(BCYAN, BLUE))]
    dark = [('▒', attr(BLACK, BLUE)), ('▓', attr(BLUE)), ('█', attr(BLUE))]
    for c in range(1, 80):
        # top edge: lower half blocks over black, then a shaded row
        cv.put(top, c, '▄', attr(BLUE))
        cv.put(top + 1, c, *band_cell(top + 1, c, -1))
        cv.put(bottom - 1, c, *band_cell(bottom - 1, c, -1))
        cv.put(bottom, c, '▀', attr(BLUE))
    for r in range(top + 2, bottom - 1):
        for i in range(3):
            cv.put(r, 1 + i, *light[i])
            cv.put(r, 77 + i, *dark[i])


def menu_ansi():
    cv = Canvas(23)
    menu_frame(cv, 1, 16)
    logo = logo_rows()
    tints = [attr(WHITE), attr(BCYAN), attr(CYAN), attr(BBLUE)]
    for i, row in enumerate(logo):
        cv.put(4 + i, centre_col(row), row, tints[i])
    # the title in a single-line box
    width = len(TITLE) + 6
    left = 40 - width // 2
    box = attr(BBLUE)
    cv.put(10, left, '┌' + '─' * (width - 2) + '┐', box)
    cv.put(11, left, '│', box)
    cv.put(11, left + 3, TITLE, attr(WHITE))
    cv.put(11, left + width - 1, '│', box)
    cv.put(12, left, '└' + '─' * (width - 2) + '┘', box)
    ways = 'by name  \xfa  by state  \xfa  by phone number  \xfa  the whole list'
    ways = ways.replace('\xfa', '·')
    cv.put(13, centre_col(ways), ways, attr(CYAN))
    # credits and version
    credit = [('■ ', attr(BBLUE)), (VERSION, attr(BCYAN)), ('  ■  ', attr(BBLUE)),
              ('Board list search for every sysop\'s callers', attr(CYAN)),
              ('  ■', attr(BBLUE))]
    col = 40 - sum(len(t) for t, _ in credit) // 2
    for text, a in credit:
        cv.put(17, col, text, a)
        col += len(text)
    for i, (key, words) in enumerate(MENU):
        r = 19 + i
        cv.put(r, 27, '<', attr(BBLUE))
        cv.put(r, 28, key, attr(WHITE))
        cv.put(r, 29, '>', attr(BBLUE))
        cv.put(r, 31, words, attr(BCYAN))
    return cv


# The head shared by the name and state screens: diagonal bands across the
# top with the title cut into the middle one, a blue slab for the help.
def search_head(cv, word):
    for r in (1, 2, 3):
        paint_band(cv, r)
    cv.fill(2, 31, 18, ' ', attr(GREY))
    cv.put(2, 31, '▐', attr(BLUE))
    cv.put(2, 48, '▌', attr(BLUE))
    cv.put(2, 33, 'Search by ', attr(WHITE))
    cv.put(2, 43, word, attr(BCYAN))
    cv.fill(5, 1, 79, '▄', attr(BLUE))
    cv.fill(6, 1, 79, ' ', attr(GREY, BLUE))
    cv.fill(7, 1, 79, ' ', attr(GREY, BLUE))
    cv.fill(8, 1, 79, '▀', attr(BLUE))


def search_foot(cv, row):
    paint_band(cv, row, slope=-1)


def name_ansi():
    cv = Canvas(11)
    search_head(cv, 'Name')
    cv.put(6, 4, 'You can search for a full or partial BBS name, and all boards that contain',
           attr(BCYAN, BLUE))
    cv.put(7, 4, 'the specified text will be displayed.  The search is not case-sensitive.',
           attr(BCYAN, BLUE))
    col = 6
    for text, a in [('Example:', attr(BCYAN)), ('  ', attr(GREY)), ('house', attr(WHITE)),
                    ('  would find any BBS with "house" as part of its name', attr(GREY))]:
        cv.put(9, col, text, a)
        col += len(text)
    search_foot(cv, 11)
    return cv


def state_ansi():
    cv = Canvas(11)
    search_head(cv, 'State')
    hi, lo = attr(BCYAN, BLUE), attr(WHITE, BLUE)
    col = 2
    for text, a in [('Enter the name ', lo), ('(full or partial)', hi),
                    (' or the state, province, or country you wish', lo)]:
        cv.put(6, col, text, a)
        col += len(text)
    col = 2
    for text, a in [('to search for.', lo),
                    ('  The text you enter must be at the start of the name:', hi)]:
        cv.put(7, col, text, a)
        col += len(text)
    col = 7
    for text, a in [('Examples:', attr(BCYAN)), ('   ', attr(GREY)), ('kan', attr(WHITE)),
                    ('      would find "Kansas"', attr(GREY))]:
        cv.put(9, col, text, a)
        col += len(text)
    col = 19
    for text, a in [('north', attr(WHITE)),
                    ('    would find "North Carolina" and "North Dakota"', attr(GREY))]:
        cv.put(10, col, text, a)
        col += len(text)
    search_foot(cv, 11)
    return cv


def phone_ansi():
    cv = Canvas(17)
    white, face, shade = attr(WHITE), attr(WHITE, BLUE), attr(BLUE)
    left, right = 4, 26                 # the keypad's body, columns
    top, bottom = 1, 16                 # row 17 holds the shadow
    # body: a blue slab with a bright white rim
    cv.put(top, left, '▄' * (right - left + 1), white)
    for r in range(top + 1, bottom):
        cv.put(r, left, '█', white)
        cv.fill(r, left + 1, right - left - 1, ' ', face)
        cv.put(r, right, '█', white)
    cv.put(bottom, left, '▀' * (right - left + 1), white)
    # shaded edge, right and below
    for r in range(top + 1, bottom + 1):
        cv.put(r, right + 1, '▓', shade)
        cv.put(r, right + 2, '░', shade)
    cv.put(bottom + 1, left + 2, '▀' * (right - left + 1), shade)
    # the number window
    cv.put(top + 1, left + 2, '▐', attr(BCYAN, BLUE))
    cv.fill(top + 1, left + 3, right - left - 5, ' ', attr(BLACK, BLACK))
    cv.put(top + 1, left + 4, '913-555-', attr(BCYAN))
    cv.put(top + 1, right - 2, '▌', attr(BCYAN, BLUE))
    # keys: three by four, each a bright white outline around its label
    keys = ['123', '456', '789', '*0#']
    for kr, labels in enumerate(keys):
        r = top + 3 + kr * 3
        for kc, label in enumerate(labels):
            c = left + 2 + kc * 7
            cv.put(r, c, '▄▄▄▄▄', face)
            cv.put(r + 1, c, '█', face)
            cv.put(r + 1, c + 1, ' ' + label + ' ', attr(WHITE, BLUE))
            cv.put(r + 1, c + 4, '█', face)
            cv.put(r + 2, c, '▀▀▀▀▀', face)
            cv.put(r + 1, c + 5, '▒', attr(BLACK, BLUE))
    # the box of help text at the right: thick block borders
    bl, bt, br, bb = 36, 3, 74, 15
    rim, rim_dark = attr(BCYAN), attr(BLUE)
    cv.put(bt, bl, '█' + '▀' * (br - bl - 1) + '█', rim)
    for r in range(bt + 1, bb):
        cv.put(r, bl, '█', rim)
        cv.put(r, br, '█', rim_dark)
        cv.put(r, br + 1, '▒', rim_dark)
    cv.put(bb, bl, '█', rim)
    cv.put(bb, bl + 1, '▄' * (br - bl - 1) + '█', rim_dark)
    cv.put(bb, br + 1, '▒', rim_dark)
    cv.put(bb + 1, bl + 1, '▀' * (br - bl + 1), attr(BLUE))
    title = 'Search By Phone Number'
    mid = (bl + br) // 2
    cv.put(bt + 2, mid - len(title) // 2, title, attr(WHITE))
    cv.put(bt + 3, mid - len(title) // 2, '─' * len(title), attr(BBLUE))
    text_col = mid - 11
    help_rows = [
        (bt + 5, [('Enter a full or partial', attr(BCYAN))]),
        (bt + 6, [('phone number to search', attr(BCYAN))]),
        (bt + 7, [('for.  Example:', attr(BCYAN))]),
        (bt + 9, [('913-', attr(WHITE)), ('  would find all', attr(BCYAN))]),
        (bt + 10, [('BBS\'s with a "913"', attr(BCYAN))]),
        (bt + 11, [('area code.', attr(BCYAN))]),
    ]
    for r, parts in help_rows:
        col = text_col
        for text, a in parts:
            cv.put(r, col, text, a)
            col += len(text)
    return cv


SCREENS = [
    (1, 'main menu', menu_ascii, menu_ansi, False),
    (2, 'name search', name_ascii, name_ansi, True),
    (3, 'state search', state_ascii, state_ansi, True),
    (4, 'phone search', phone_ascii, phone_ansi, True),
]


def write_unit(n, what, asc, ans):
    path = os.path.join(HERE, 'ostrel_%d.cpp' % n)
    with open(path, 'w') as f:
        f.write('// Built-in screen %d, the %s: its plain CP437 text and its ANSI art.\n' % (n, what))
        f.write('// Drawn by make_screens.py in this folder; change the art there.\n')
        f.write('#include "door/screens/screens.h"\n\n')
        f.write('extern const char szOstrel_%dASC[] =\n%s;\n\n' % (n, c_literal(asc)))
        f.write('extern const char szOstrel_%dANS[] =\n%s;\n' % (n, c_literal(ans)))


def preview(cv, path):
    from PIL import Image, ImageDraw, ImageFont
    pal = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
           (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
           (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
    font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 16)
    cw, chh = 10, 20
    img = Image.new('RGB', (80 * cw, 25 * chh))
    d = ImageDraw.Draw(img)
    for r in range(cv.rows):
        for c in range(80):
            ch, a = cv.cells[r][c]
            x, y = c * cw, r * chh
            d.rectangle([x, y, x + cw - 1, y + chh - 1], fill=pal[(a >> 4) & 7])
            fg = pal[a & 15]
            if ch == '█':
                d.rectangle([x, y, x + cw - 1, y + chh - 1], fill=fg)
            elif ch == '▀':
                d.rectangle([x, y, x + cw - 1, y + chh // 2 - 1], fill=fg)
            elif ch == '▄':
                d.rectangle([x, y + chh // 2, x + cw - 1, y + chh - 1], fill=fg)
            elif ch == '▌':
                d.rectangle([x, y, x + cw // 2 - 1, y + chh - 1], fill=fg)
            elif ch == '▐':
                d.rectangle([x + cw // 2, y, x + cw - 1, y + chh - 1], fill=fg)
            elif ch != ' ':
                d.text((x, y + 1), ch, font=font, fill=fg)
    img.save(path)


def main():
    png = None
    if len(sys.argv) > 2 and sys.argv[1] == '--png':
        png = sys.argv[2]
    for n, what, asc, ans, brk in SCREENS:
        a, b = asc(), ans()
        write_unit(n, what, ascii_text(a), ansi_text(b, brk))
        if png:
            preview(a, os.path.join(png, 'ostrel_%d_asc.png' % n))
            preview(b, os.path.join(png, 'ostrel_%d_ans.png' % n))


if __name__ == '__main__':
    main()
