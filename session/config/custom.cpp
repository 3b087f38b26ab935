// The custom drop file: "CustomFileName" finds and opens it and presets the
// session record for it; each "CustomFileLine" reads its next line and stores
// it by line type. The configuration reader calls both and closes the file
// after its last line; session start then treats the session as format 9.
#include "session/config/custom.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os/files.h"
#include "session/config/config.h"
#include "session/dropfile/discovery.h"
#include "session/dropfile/formats.h"
#include "session/od_control.h"

// The line types by index: the entry at index i of od_cfg_lines triggers
// action i.
enum custom_line_type {
    CL_IGNORE = 0,
    CL_COMPORT,
    CL_FOSSILPORT,
    CL_MODEMBPS,
    CL_LOCALMODE,
    CL_USERNAME,
    CL_USERFIRSTNAME,
    CL_USERLASTNAME,
    CL_ALIAS,
    CL_HOURSLEFT,
    CL_MINUTESLEFT,
    CL_SECONDSLEFT,
    CL_ANSI,
    CL_AVATAR,
    CL_PAGEPAUSING,
    CL_SCREENLENGTH,
    CL_SCREENCLEARING,
    CL_SECURITY,
    CL_CITY,
    CL_NODE,
    CL_SYSOPNAME,
    CL_SYSOPFIRSTNAME,
    CL_SYSOPLASTNAME,
    CL_SYSTEMNAME,
    CL_RIP
};

// A line of the custom drop file is taken with at most 254 characters.
#define CUSTOM_LINE_SIZE 255

static text_file _custom_file;
static int custom_open;

int custom_is_open(void)
{
    return custom_open;
}

void custom_close(void)
{
    if (custom_open) {
        text_close(&_custom_file);
        custom_open = 0;
    }
}

// Looks for name in the drop-file directories (info_path, the current
// directory, then RA, QUICK, PCB and BBS) and opens the file found into
// _custom_file; returns 1 when one was opened.
static int custom_search_open(const char *name)
{
    const char *const names[1] = {name};
    char found[OD_PATH_SIZE];
    if (search_for_infofile(names, 1, found, nullptr) == DROP_NONE)
        return 0;
    return text_open(&_custom_file, found) == 0;
}

void custom_file_name(const char *value)
{
    if (custom_open || od_control.od_force_local)
        return;
    if (value == nullptr || *value == '\0')
        return;
    if (!custom_search_open(value))
        return;
    custom_open = 1;

    od_control.od_info_type = OD_INFO_CUSTOM;
    od_control.user_attribute = 6;
    od_control.user_screen_length = 23;
    od_control.user_ansi = 1;
    od_control.user_rip = 0;
    od_control.user_avatar = 0;
    od_control.od_page_pausing = 1;
    od_control.od_page_len = 15;
    od_control.user_timelimit = 0;
    strcpy(od_control.user_name, "Unknown User");
    strcpy(od_control.user_location, "Unknown Location");
    od_control.user_security = 1;
}

// Copies at most max characters of src into dst.
static void custom_copy(char *dst, const char *src, size_t max)
{
    size_t n = strnlen(src, max);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Adds a space and as much of last as fits, keeping name at most max
// characters.
static void custom_add_last(char *name, const char *last, size_t max)
{
    size_t len = strlen(name);
    if (len < max)
        name[len++] = ' ';
    size_t n = strnlen(last, max - len);
    memcpy(name + len, last, n);
    name[len + n] = '\0';
}

// Adds minutes to the caller's time, held to 0..32767.
static void custom_add_minutes(int64_t minutes)
{
    int64_t t = (int64_t)od_control.user_timelimit + minutes;
    if (t > 32767)
        t = 32767;
    if (t < 0)
        t = 0;
    od_control.user_timelimit = (int16_t)t;
}

// The minutes a time line gives: its numbers read with get_next_time.
static int64_t custom_time_minutes(int type, char *line)
{
    char *p = line;
    get_next_time(&p);
    int64_t v0 = _gt_val[0], v1 = _gt_val[1], v2 = _gt_val[2];
    switch (type) {
    case CL_HOURSLEFT:
        return v0 * 60;
    case CL_MINUTESLEFT:
        if (_gt_num_vals <= 1)
            return v0;
        return v0 * 60 + v1;
    default:  // CL_SECONDSLEFT
        if (_gt_num_vals <= 1)
            return v0 / 60;
        if (_gt_num_vals == 2)
            return v0 + v1 / 60;
        return v0 * 60 + v1 + v2 / 60;
    }
}

// Carries out the action of line type `type` on the line just read.
static void custom_apply(int type, char *line)
{
    char name[CUSTOM_LINE_SIZE];
    switch (type) {
    case CL_IGNORE:
        break;
    case CL_COMPORT:
        od_control.port = (int8_t)(uint8_t)(get_config_unsigned(line) - 1);
        break;
    case CL_FOSSILPORT:
        od_control.port = (int8_t)(uint8_t)get_config_unsigned(line);
        break;
    case CL_MODEMBPS:
        od_control.baud = get_config_ulong(line);
        break;
    case CL_LOCALMODE:
        if (is_true(line))
            od_control.baud = 0;
        break;
    case CL_USERNAME:
    case CL_USERFIRSTNAME:
        custom_copy(name, line, sizeof name - 1);
        toname(name);
        custom_copy(od_control.user_name, name, 34);
        break;
    case CL_USERLASTNAME:
        custom_copy(name, line, sizeof name - 1);
        toname(name);
        custom_add_last(od_control.user_name, name, sizeof od_control.user_name - 1);
        break;
    case CL_ALIAS:
        custom_copy(name, line, sizeof name - 1);
        toname(name);
        custom_copy(od_control.user_handle, name, sizeof od_control.user_handle - 1);
        break;
    case CL_HOURSLEFT:
    case CL_MINUTESLEFT:
    case CL_SECONDSLEFT:
        custom_add_minutes(custom_time_minutes(type, line));
        break;
    case CL_ANSI:
        od_control.user_ansi = (od_flag)is_true(line);
        break;
    case CL_AVATAR:
        od_control.user_avatar = (od_flag)is_true(line);
        break;
    case CL_PAGEPAUSING:
        od_control.od_page_pausing = (od_flag)is_true(line);
        break;
    case CL_SCREENLENGTH:
        od_control.user_screen_length = get_config_unsigned(line);
        break;
    case CL_SCREENCLEARING:
        if (is_true(line))
            od_control.user_attribute = (int8_t)(od_control.user_attribute | 0x02);
        else
            od_control.user_attribute = (int8_t)(od_control.user_attribute & ~0x02);
        break;
    case CL_SECURITY:
        od_control.user_security = get_config_unsigned(line);
        break;
    case CL_CITY:
        custom_copy(name, line, sizeof name - 1);
        toname(name);
        custom_copy(od_control.user_location, name, sizeof od_control.user_location - 1);
        break;
    case CL_NODE:
        _node_number = (int16_t)get_config_unsigned(line);
        break;
    case CL_SYSOPNAME:
    case CL_SYSOPFIRSTNAME:
        custom_copy(name, line, sizeof name - 1);
        toname(name);
        custom_copy(od_control.sysop_name, name, 38);
        break;
    case CL_SYSOPLASTNAME:
        custom_copy(name, line, sizeof name - 1);
        toname(name);
        custom_add_last(od_control.sysop_name, name, sizeof od_control.sysop_name - 1);
        break;
    case CL_SYSTEMNAME:
        custom_copy(od_control.system_name, line, sizeof od_control.system_name - 1);
        break;
    case CL_RIP:
        od_control.user_rip = (od_flag)is_true(line);
        break;
    }
}

// Reads the next piece of the custom drop file into buf (at most size - 1
// characters); returns 1 when it ended with its line feed (removed), 0 when
// the line goes on, -1 at the end of the file. The line feed is looked for in
// the whole buffer, so a NUL byte in the line does not hide it.
static int custom_gets(char *buf, size_t size)
{
    memset(buf, 0, size);
    if (text_gets(buf, (int)size, &_custom_file) == nullptr)
        return -1;
    char *nl = (char *)memchr(buf, '\n', size - 1);
    if (nl == nullptr)
        return 0;
    *nl = '\0';
    return 1;
}

void custom_file_line(const char *value)
{
    if (!custom_open)
        return;
    char line[CUSTOM_LINE_SIZE];
    int got = custom_gets(line, sizeof line);
    if (got < 0)
        return;
    if (got == 0) {
        // The rest of a long line is thrown away, so that the next line type
        // starts on the following line.
        char rest[CUSTOM_LINE_SIZE];
        while (custom_gets(rest, sizeof rest) == 0)
            ;
    }

    char type[CONFIG_PIECE_MAX + 1];
    custom_copy(type, value ? value : "", CONFIG_PIECE_MAX);
    for (char *c = type; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = (char)(*c - 'a' + 'A');
    for (int i = 0; i < OD_CFG_LINES_COUNT; ++i) {
        if (strncmp(type, od_control.od_cfg_lines[i], OD_CFG_WORD_SIZE) == 0) {
            custom_apply(i, line);
            return;
        }
    }
}
