// The configuration reader: the built-in word lists, the value readers, the
// handling of one configuration line by keyword index, the forced values that
// session start applies and the deferred values applied after it. Session
// start itself (dropfile/start.cpp) fills the defaults; the custom drop file's
// two keywords are carried out by custom.cpp.
#include "session/config/config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console/console_server.h"
#include "platform/os/files.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/os/text.h"
#include "session/config/colour.h"
#include "session/config/custom.h"
#include "session/session.h"

const char *const _config_text[OD_CFG_TEXT_COUNT] = {
    "Node",
    "BBSDir",
    "DoorDir",
    "LogFileName",
    "DisableLogging",
    "SundayPagingHours",
    "MondayPagingHours",
    "TuesdayPagingHours",
    "WednesdayPagingHours",
    "ThursdayPagingHours",
    "FridayPagingHours",
    "SaturdayPagingHours",
    "MaximumDoorTime",
    "SysopName",
    "SystemName",
    "SwappingDisable",
    "SwappingDir",
    "SwappingNoEMS",
    "LockedBPS",
    "SerialPort",
    "CustomFileName",
    "CustomFileLine",
    "InactivityTimeout",
    "PageDuration",
    "ChatUserColour",
    "ChatSysopColour",
    "FileListTitleColour",
    "FileListNameColour",
    "FileListSizeColour",
    "FileListDescriptionColour",
    "FileListOfflineColour",
    "Personality",
    "NoFossil",
    "PortAddress",
    "PortIRQ",
    "ReceiveBuffer",
    "TransmitBuffer",
    "PagePromptColour",
    "LocalMode",
    "PopupMenuTitleColour",
    "PopupMenuBorderColour",
    "PopupMenuTextColour",
    "PopupMenuKeyColour",
    "PopupMenuHighlightColour",
    "PopupMenuHighKeyColour",
    "NoFIFO",
    "FIFOTriggerSize",
};

const char *const _config_lines[OD_CFG_LINES_COUNT] = {
    "Ignore",       "ComPort",        "FossilPort",    "ModemBPS",   "LocalMode",
    "UserName",     "UserFirstName",  "UserLastName",  "Alias",      "HoursLeft",
    "MinutesLeft",  "SecondsLeft",    "ANSI",          "AVATAR",     "PagePausing",
    "ScreenLength", "ScreenClearing", "Security",      "City",       "Node",
    "SysopName",    "SysopFirstName", "SysopLastName", "SystemName", "RIP",
};

const char *const _config_colours[OD_COLOUR_NAMES_COUNT] = {
    "BLACK",  "BLUE",  "GREEN", "CYAN", "RED",    "MAGENTA",
    "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING",
};

const char *const _config_own[CONFIG_OWN_COUNT] = {
    "ConsoleDir",
    "Charset",
};

// Forced values, read by session start and the serial port's opening.
int16_t _node_number = -1;
od_flag config_node_auto;
uint32_t _forced_bps = 1;
uint8_t _forced_port = 0xFF;
char *_final_dir = nullptr;
char forced_sysop_name[40];
od_flag sysop_name_set;
char forced_system_name[40];
od_flag system_name_set;
char _desired_personality[33];

int32_t _gt_val[3];
int _gt_num_vals;

// Deferred values, applied after session start.
static char _door_dir[80];
static od_flag door_dir_set;
static int16_t _forced_page_start;
static int16_t _forced_page_end;
static od_flag paging_hours_set;
static uint16_t _forced_inactivity;
static od_flag inactivity_set;
static uint8_t _forced_page_len;
static od_flag page_len_set;

int config_weekday;
od_flag config_file_named;
void (*config_problem_hook)(const char *file, int line, const char *text);
const char *const *config_door_keywords;
char config_file_read[4096];
int config_file_lines;
int config_door_dir_errno;
static void (*config_hook)(char *keyword, char *options);
static od_flag config_ran;

// Field limits of the text keywords.
#define BBSDIR_MAX 59
#define DOORDIR_MAX 79
#define LOGFILE_MAX 79
#define NAME_MAX_CHARS 39
#define SWAPDIR_MAX 79
#define PERSONALITY_MAX 32
#define KEYWORD_MAX 32
// A socket's path is at most 107 bytes: the directory, "/node65535.sock" after it.
#define CONSOLEDIR_MAX 92

static int config_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Turns A to Z into upper case in the first n bytes of s, up to its end.
static void config_upper_n(char *s, size_t n)
{
    for (size_t i = 0; i < n && s[i]; ++i)
        if (s[i] >= 'a' && s[i] <= 'z')
            s[i] = (char)(s[i] - 'a' + 'A');
}

void config_upper_tables(void)
{
    for (int i = 0; i < OD_CFG_TEXT_COUNT; ++i)
        config_upper_n(od_control.od_cfg_text[i], OD_CFG_WORD_SIZE);
    for (int i = 0; i < OD_CFG_LINES_COUNT; ++i)
        config_upper_n(od_control.od_cfg_lines[i], OD_CFG_WORD_SIZE);
}

// Copies at most max characters of src into dst (which holds max + 1).
static void config_copy(char *dst, const char *src, size_t max)
{
    size_t n = strnlen(src, max);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

static void config_fill(char (*table)[OD_CFG_WORD_SIZE], const char *const *words, int count)
{
    for (int i = 0; i < count; ++i)
        if (table[i][0] == '\0')
            config_copy(table[i], words[i], OD_CFG_WORD_SIZE - 1);
}

void config_fill_tables(void)
{
    config_fill(od_control.od_colour_names, _config_colours, OD_COLOUR_NAMES_COUNT);
    config_fill(od_control.od_cfg_lines, _config_lines, OD_CFG_LINES_COUNT);
    config_fill(od_control.od_cfg_text, _config_text, OD_CFG_TEXT_COUNT);
}

// --- value readers

static int config_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns the run of decimal digits after everything before the first digit,
// kept to 32 bits.
static uint32_t config_decimal(const char *text)
{
    const char *p = text ? text : "";
    while (*p && !config_digit(*p))
        ++p;
    uint32_t v = 0;
    for (; config_digit(*p); ++p)
        v = v * 10u + (uint32_t)(*p - '0');
    return v;
}

uint16_t get_config_unsigned(const char *text)
{
    return (uint16_t)config_decimal(text);
}

uint32_t get_config_ulong(const char *text)
{
    return config_decimal(text);
}

uint16_t get_config_hex(const char *text)
{
    const char *p = text ? text : "";
    while (*p && !config_digit(*p))
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    uint32_t v = 0;
    for (;; ++p) {
        char c = *p;
        uint32_t d;
        if (config_digit(c))
            d = (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = (uint32_t)(c - 'A' + 10);
        else
            break;
        v = (v << 4) | d;
    }
    return (uint16_t)v;
}

int is_true(const char *text)
{
    const char *p = text ? text : "";
    while (config_blank(*p))
        ++p;
    switch (*p) {
    case '1':
    case 'Y':
    case 'y':
    case 'T':
    case 't':
    case 'G':
    case 'g':
        return 1;
    default:
        return 0;
    }
}

void get_next_time(char **text)
{
    _gt_num_vals = 0;
    _gt_val[0] = _gt_val[1] = _gt_val[2] = 0;
    char *p = *text;
    while (config_blank(*p))
        ++p;
    while (*p && _gt_num_vals < 3 && config_digit(*p)) {
        int64_t v = 0;
        for (; config_digit(*p); ++p) {
            v = v * 10 + (*p - '0');
            if (v > INT32_MAX)
                v = INT32_MAX;
        }
        _gt_val[_gt_num_vals++] = (int32_t)v;
        if (*p == ':' || *p == '.' || *p == ',' || *p == ';')
            ++p;
    }
    *text = p;
}

// --- the reader's state

void config_reset(void)
{
    custom_close();
    _node_number = -1;
    config_node_auto = 0;
    _forced_bps = 1;
    _forced_port = 0xFF;
    free(_final_dir);
    _final_dir = nullptr;
    forced_sysop_name[0] = '\0';
    sysop_name_set = 0;
    forced_system_name[0] = '\0';
    system_name_set = 0;
    _desired_personality[0] = '\0';
    _door_dir[0] = '\0';
    door_dir_set = 0;
    _forced_page_start = _forced_page_end = 0;
    paging_hours_set = 0;
    _forced_inactivity = 0;
    inactivity_set = 0;
    _forced_page_len = 0;
    page_len_set = 0;
    config_hook = nullptr;
    config_weekday = 0;
    console_dir_option[0] = '\0';
    line_config_charset = LINE_CHARSET_AUTO;
}

void config_begin(void)
{
    config_hook = od_control.od_config_function;
    time_t now = os_wall();
    struct tm tm;
    config_weekday = os_local_time(now, &tm) ? tm.tm_wday : 0;
}

// "DoorDir": records the directory to return to and defers the change.
static void config_door_dir(const char *value)
{
    // A final separator goes first ('C:\DOORS\' is 'C:\DOORS'; 'C:\' and '\'
    // stay), so that only what is kept is held to the field.
    size_t len = strlen(value);
    if (len > 1 && (value[len - 1] == '\\' || value[len - 1] == '/') && value[len - 2] != ':')
        --len;
    if (len > DOORDIR_MAX)
        return;  // a cut path would name another directory
    char dir[DOORDIR_MAX + 1];
    memcpy(dir, value, len);
    dir[len] = '\0';

    if (_final_dir == nullptr) {
        _final_dir = (char *)malloc(256);
        if (_final_dir != nullptr && files_current_dir(_final_dir, 256) != 0) {
            free(_final_dir);
            _final_dir = nullptr;
        }
    }
    strcpy(_door_dir, dir);
    door_dir_set = 1;
}

// A paging-hours line for today: two times, each hours and minutes.
static void config_paging_hours(const char *value)
{
    char buf[CONFIG_PIECE_MAX + 1];
    config_copy(buf, value, CONFIG_PIECE_MAX);
    char *p = buf;
    get_next_time(&p);
    int64_t start = (int64_t)_gt_val[0] * 60 + _gt_val[1];
    get_next_time(&p);
    int64_t end = (int64_t)_gt_val[0] * 60 + _gt_val[1];
    _forced_page_start = (int16_t)start;
    _forced_page_end = (int16_t)end;
    paging_hours_set = 1;
}

// Carries out the action of keyword index `index` with its value.
static void config_action(int index, char *value)
{
    size_t len = strlen(value);
    switch (index) {
    case CFG_NODE:
        // "auto" asks for the lowest free node; the last Node line counts.
        config_node_auto = text_casecmp(value, "auto") == 0;
        _node_number = config_node_auto ? -1 : (int16_t)get_config_unsigned(value);
        break;
    case CFG_BBSDIR:
        if (len <= BBSDIR_MAX)
            strcpy(od_control.info_path, value);
        break;
    case CFG_DOORDIR:
        config_door_dir(value);
        break;
    case CFG_LOGFILENAME:
        if (len <= LOGFILE_MAX)
            strcpy(od_control.od_logfile_name, value);
        break;
    case CFG_DISABLELOGGING:
        od_control.od_logfile_disable = 1;
        break;
    case CFG_SUNDAYPAGING:
    case CFG_MONDAYPAGING:
    case CFG_TUESDAYPAGING:
    case CFG_WEDNESDAYPAGING:
    case CFG_THURSDAYPAGING:
    case CFG_FRIDAYPAGING:
    case CFG_SATURDAYPAGING:
        if (index - CFG_SUNDAYPAGING == config_weekday)
            config_paging_hours(value);
        break;
    case CFG_MAXIMUMDOORTIME:
        od_control.od_maxtime = get_config_unsigned(value);
        break;
    case CFG_SYSOPNAME:
        config_copy(forced_sysop_name, value, NAME_MAX_CHARS);
        sysop_name_set = 1;
        break;
    case CFG_SYSTEMNAME:
        config_copy(forced_system_name, value, NAME_MAX_CHARS);
        system_name_set = 1;
        break;
    case CFG_SWAPPINGDISABLE:
        od_control.od_swapping_disable = 1;
        break;
    case CFG_SWAPPINGDIR:
        config_copy(od_control.od_swapping_path, value, SWAPDIR_MAX);
        break;
    case CFG_SWAPPINGNOEMS:
        od_control.od_swapping_noems = 1;
        break;
    case CFG_LOCKEDBPS: {
        // 0 or no digits forces nothing: a forced 0 would make a remote
        // caller a local session that gets no output.
        uint32_t bps = get_config_ulong(value);
        _forced_bps = bps == 0 ? 1 : bps;
        break;
    }
    case CFG_SERIALPORT:
        _forced_port = (uint8_t)get_config_unsigned(value);
        break;
    case CFG_CUSTOMFILENAME:
        custom_file_name(value);
        break;
    case CFG_CUSTOMFILELINE:
        custom_file_line(value);
        break;
    case CFG_INACTIVITYTIMEOUT:
        _forced_inactivity = get_config_unsigned(value);
        inactivity_set = 1;
        break;
    case CFG_PAGEDURATION:
        _forced_page_len = (uint8_t)get_config_unsigned(value);
        page_len_set = 1;
        break;
    case CFG_CHATUSERCOLOUR:
        od_control.od_chat_colour2 = (int8_t)od_colour_config(value);
        break;
    case CFG_CHATSYSOPCOLOUR:
        od_control.od_chat_colour1 = (int8_t)od_colour_config(value);
        break;
    case CFG_FILELISTTITLECOLOUR:
        od_control.od_list_title_col = (int8_t)od_colour_config(value);
        break;
    case CFG_FILELISTNAMECOLOUR:
        od_control.od_list_name_col = (int8_t)od_colour_config(value);
        break;
    case CFG_FILELISTSIZECOLOUR:
        od_control.od_list_size_col = (int8_t)od_colour_config(value);
        break;
    case CFG_FILELISTDESCRIPTIONCOLOUR:
        od_control.od_list_comment_col = (int8_t)od_colour_config(value);
        break;
    case CFG_FILELISTOFFLINECOLOUR:
        od_control.od_list_offline_col = (int8_t)od_colour_config(value);
        break;
    case CFG_PERSONALITY:
        config_copy(_desired_personality, value, PERSONALITY_MAX);
        break;
    case CFG_NOFOSSIL:
        od_control.od_no_fossil = 1;
        break;
    case CFG_PORTADDRESS:
        od_control.od_com_address = (int16_t)get_config_hex(value);
        break;
    case CFG_PORTIRQ:
        od_control.od_com_irq = (uint8_t)get_config_unsigned(value);
        break;
    case CFG_RECEIVEBUFFER:
        od_control.od_com_rx_buf = get_config_unsigned(value);
        break;
    case CFG_TRANSMITBUFFER:
        od_control.od_com_tx_buf = get_config_unsigned(value);
        break;
    case CFG_PAGEPROMPTCOLOUR:
        od_control.od_continue_col = (int8_t)od_colour_config(value);
        break;
    case CFG_LOCALMODE:
        od_control.od_force_local = 1;
        break;
    case CFG_POPUPMENUTITLECOLOUR:
        od_control.od_menu_title_col = (int8_t)od_colour_config(value);
        break;
    case CFG_POPUPMENUBORDERCOLOUR:
        od_control.od_menu_border_col = (int8_t)od_colour_config(value);
        break;
    case CFG_POPUPMENUTEXTCOLOUR:
        od_control.od_menu_text_col = (int8_t)od_colour_config(value);
        break;
    case CFG_POPUPMENUKEYCOLOUR:
        od_control.od_menu_key_col = (int8_t)od_colour_config(value);
        break;
    case CFG_POPUPMENUHIGHLIGHTCOLOUR:
        od_control.od_menu_highlight_col = (int8_t)od_colour_config(value);
        break;
    case CFG_POPUPMENUHIGHKEYCOLOUR:
        od_control.od_menu_highkey_col = (int8_t)od_colour_config(value);
        break;
    case CFG_NOFIFO:
        od_control.od_com_no_fifo = 1;
        break;
    case CFG_FIFOTRIGGERSIZE:
        od_control.od_com_fifo_trigger = (int8_t)(uint8_t)get_config_unsigned(value);
        break;
    case CFG_CONSOLEDIR:
        // A cut path would name another directory: one too long for a
        // socket's path (or cut by the reader's line length) is passed over.
        if (len > 0 && len <= CONSOLEDIR_MAX)
            memcpy(console_dir_option, value, len + 1);
        break;
    case CFG_CHARSET:
        // Any other value leaves the door's own default, auto.
        if (text_casecmp(value, "cp437") == 0)
            line_config_charset = LINE_CHARSET_CP437;
        else if (text_casecmp(value, "utf8") == 0 || text_casecmp(value, "utf-8") == 0)
            line_config_charset = LINE_CHARSET_UTF8;
        else if (text_casecmp(value, "auto") == 0)
            line_config_charset = LINE_CHARSET_AUTO;
        break;
    }
}

int config_split_line(const char *piece, char *keyword, char *value)
{
    char line[CONFIG_PIECE_MAX + 1];
    config_copy(line, piece ? piece : "", CONFIG_PIECE_MAX);
    line[strcspn(line, "\n\r;")] = '\0';

    char *p = line;
    while (config_blank(*p))
        ++p;
    if (*p == '\0')
        return 0;

    size_t klen = 0;
    for (; *p && !config_blank(*p); ++p)
        if (klen < KEYWORD_MAX)
            keyword[klen++] = *p;
    keyword[klen] = '\0';
    config_upper_n(keyword, KEYWORD_MAX + 1);

    while (config_blank(*p))
        ++p;
    size_t vlen = strlen(p);
    while (vlen > 0 && config_blank(p[vlen - 1]))
        --vlen;
    memcpy(value, p, vlen);
    value[vlen] = '\0';
    return 1;
}

void config_handle_line(const char *piece)
{
    char keyword[KEYWORD_MAX + 1];
    char value[CONFIG_PIECE_MAX + 1];
    if (!config_split_line(piece, keyword, value))
        return;

    for (int i = 0; i < OD_CFG_TEXT_COUNT; ++i) {
        if (strncmp(keyword, od_control.od_cfg_text[i], OD_CFG_WORD_SIZE) == 0) {
            config_action(i, value);
            return;
        }
    }
    for (int i = 0; i < CONFIG_OWN_COUNT; ++i) {
        if (text_casecmp(keyword, _config_own[i]) == 0) {
            config_action(CFG_CONSOLEDIR + i, value);
            return;
        }
    }
    if (config_hook)
        config_hook(keyword, value);
}

// Reads the next piece of a line into piece (cleared first, so a line feed
// after a NUL byte is still seen); the rest of a line longer than the piece is
// read and dropped, so that nothing past character 256 is taken as a line of
// its own. Returns 0 at the end of the file.
static int config_next_line(text_file *tf, char *piece, size_t size)
{
    memset(piece, 0, size);
    if (text_gets(piece, (int)size, tf) == nullptr)
        return 0;
    if (memchr(piece, '\n', size - 1) != nullptr)
        return 1;
    char rest[CONFIG_PIECE_MAX + 1];
    for (;;) {
        memset(rest, 0, sizeof rest);
        if (text_gets(rest, (int)sizeof rest, tf) == nullptr ||
            memchr(rest, '\n', sizeof rest - 1) != nullptr)
            return 1;
    }
}

void config_read_text(text_file *tf)
{
    char piece[CONFIG_PIECE_MAX + 1];
    config_file_lines = 0;
    while (config_next_line(tf, piece, sizeof piece)) {
        config_handle_line(piece);
        ++config_file_lines;
        if (config_problem_hook)
            config_check_line(config_file_lines, piece);
    }
}

void config_read_buffer(const char *data, size_t len)
{
    if (data == nullptr || len == 0)
        return;
    text_file tf;
    if (text_open_memory(&tf, data, len) != 0)
        return;
    config_read_text(&tf);
    text_close(&tf);
}

void config_apply_deferred(void)
{
    if (paging_hours_set) {
        od_control.od_pagestartmin = _forced_page_start;
        od_control.od_pageendmin = _forced_page_end;
    }
    // Only 1 to 32767 seconds: a larger value would be a negative limit.
    if (inactivity_set && _forced_inactivity >= 1 && _forced_inactivity <= 32767)
        od_control.od_inactivity = (int16_t)_forced_inactivity;
    if (sysop_name_set)
        strcpy(od_control.sysop_name, forced_sysop_name);
    if (system_name_set)
        strcpy(od_control.system_name, forced_system_name);
    if (page_len_set)
        od_control.od_page_len = (int8_t)_forced_page_len;
    if (door_dir_set) {
        // The drive of a DOS path has no meaning here: only the directory.
        char dir[DOORDIR_MAX + 1];
        strcpy(dir, _door_dir);
        files_native_path(dir);
        config_door_dir_errno = 0;
        if (dir[0] != '\0' && files_change_dir(dir) != 0) {
            // The caller is told nothing; the door runs where it is, and a
            // missing REGLIST.TXT is explained to the sysop by this.
            config_door_dir_errno = errno;
        }
    }
}

// Opens the configuration file by name, any case; returns 0 or -1.
static int config_open(text_file *tf, const char *name)
{
    char found[sizeof config_file_read];
    if (!files_find(name, found, sizeof found) || text_open(tf, found) != 0)
        return -1;
    strcpy(config_file_read, found);
    return 0;
}

const char *config_door_dir(void)
{
    return door_dir_set ? _door_dir : "";
}

int config_read_file(const char *name)
{
    text_file tf;
    config_file_read[0] = '\0';
    int opened = config_open(&tf, name) == 0;
    if (!opened) {
        // The bare file name, in the current directory.
        const char *bare = nullptr;
        for (const char *c = name; *c; ++c)
            if (*c == '\\' || *c == '/' || *c == ':')
                bare = c + 1;
        if (bare != nullptr && *bare != '\0')
            opened = config_open(&tf, bare) == 0;
    }
    if (!opened) {
        od_control.od_error = 4;
        if (config_file_named && config_problem_hook)
            config_check_missing(name);
        return 0;
    }
    config_upper_tables();
    config_read_text(&tf);
    text_close(&tf);
    return 1;
}

void option_config(void)
{
    if (config_ran || _is_callback)
        return;
    if (!inited) {
        // Called before session start: let session start run the reader in
        // its order, with the word tables filled.
        if (od_control.od_config_file == nullptr)
            od_control.od_config_file = option_config;
        od_init();
        return;
    }
    config_ran = 1;

    if (od_control.od_config_filename == nullptr)
        od_control.od_config_filename = "door.cfg";
    config_run_reader(od_control.od_config_filename);
}

void config_run_reader(const char *filename)
{
    config_begin();
    _is_callback = 1;
    config_read_file(filename);

    custom_close();
    _is_callback = 0;
    _called_from_config = 1;
    od_init();
    _called_from_config = 0;

    config_apply_deferred();
}
