// EXITINFO.BBS: the four record layouts as tables of byte offsets (numbers
// little-endian, strings length-prefixed), read into od_control at session
// start and written back by the exit path over a copy of the old file, which
// then replaces the file whole. The record buffers live from the read to the
// write-back; bytes no field covers go back as they were read. The directory
// is session start's (exitpath); when to write back is the exit path's.
#include "session/dropfile/exitinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/files.h"
#include "session/od_control.h"

// Sizes are one past the last field: the current menu at 635 takes 9 bytes, which ends the record
// at 644. The logon block's last byte is at 475, which gives 476. With the extension the file is
// 476 + 1017 = 1493 bytes. exitinfo_read_bytes picks the layout by these lengths alone.
#define EI_COMMON_SIZE 644  // the common record with the menu-stack block
#define EI_LOGON_END 476    // the common record with the logon block
#define EI_EXT_SIZE 1017    // the extension after a 476-byte record
#define EI_LARGE_SIZE 2363  // the large record
#define EI_MENU_BLOCK_ENTRIES 20
// Past this length write_exitinfo_file does not load the old file and returns -1, so the file on
// disk stays as it is.
#define EI_OLD_FILE_MAX (64L * 1024 * 1024)  // larger files are not rewritten

// Null means not held, and exitinfo_build refuses to build from a null buffer. A session holds
// either ra2exitinfo alone, or exitinfo with or without ext_exitinfo. exitinfo_forget frees them.
static uint8_t *exitinfo;      // EI_COMMON_SIZE bytes
static uint8_t *ext_exitinfo;  // EI_EXT_SIZE bytes
static uint8_t *ra2exitinfo;   // EI_LARGE_SIZE bytes

// How a field lies in the record.
enum ei_encoding {
    // Record and session widths may differ. A 2-byte number read into a 4-byte field gets zero
    // high bytes. Going back, only the low n bytes are kept, so 70000 in a 2-byte place becomes
    // 4464.
    EI_INT,    // an unsigned little-endian number of `n` bytes (1, 2 or 4), widened with 0
    // Takes n + 1 bytes of the record, so the next field can start no earlier than off + n + 1.
    EI_PSTR,   // a length byte and n characters
    EI_BYTES,  // n bytes copied as they stand
    EI_ARR16,  // n little-endian 16-bit numbers
};
// A field with EI_R alone leaves its bytes in the record buffer as they were read, and those go
// back. A field with EI_W alone keeps the value od_control already has when the file is read, then
// overwrites the record with it.
enum { EI_R = 1, EI_W = 2, EI_RW = 3 };

// One row ties a place in the record to a field of od_control, and the same row serves both
// directions. The meaning of n depends on enc: bytes for EI_INT and EI_BYTES, characters for
// EI_PSTR, elements for EI_ARR16. It is 8 bits wide, so no row can exceed 255.
struct ei_field {
    uint16_t off;
    uint8_t enc;
    uint8_t n;
    uint8_t dir;
    void *field;    // the session-record field
    // Taken with sizeof, so it follows the declared type. It selects the width in ei_store and
    // ei_load and bounds what is copied into the field.
    uint16_t size;  // its size in bytes
};

#define EI_NUM(off, n, f, dir)                                                                               \
    {                                                                                                        \
        off, EI_INT, n, dir, &od_control.f, sizeof od_control.f                                              \
    }
#define EI_STR(off, n, f)                                                                                    \
    {                                                                                                        \
        off, EI_PSTR, n, EI_RW, &od_control.f, sizeof od_control.f                                           \
    }
#define EI_RAW(off, n, f)                                                                                    \
    {                                                                                                        \
        off, EI_BYTES, n, EI_RW, &od_control.f, sizeof od_control.f                                          \
    }
#define EI_A16(off, n, f)                                                                                    \
    {                                                                                                        \
        off, EI_ARR16, n, EI_RW, &od_control.f, sizeof od_control.f                                          \
    }

// The common record, offsets 0 to 452.
static const ei_field ei_common[] = {
    EI_NUM(0, 2, baud, EI_R),
    EI_NUM(2, 4, system_calls, EI_RW),
    EI_STR(6, 35, system_last_caller),
    EI_STR(170, 8, timelog_start_date),
    EI_A16(179, 24, timelog_busyperhour),
    EI_A16(227, 7, timelog_busyperday),
    EI_STR(241, 35, user_name),
    EI_STR(277, 25, user_location),
    EI_STR(303, 15, user_password),
    EI_STR(319, 12, user_dataphone),
    EI_STR(332, 12, user_homephone),
    EI_STR(345, 5, user_lasttime),
    EI_STR(351, 8, user_lastdate),
    EI_NUM(360, 1, user_attribute, EI_RW),
    EI_RAW(361, 4, user_flags),
    EI_NUM(365, 2, user_net_credit, EI_RW),
    EI_NUM(367, 2, user_pending, EI_RW),
    EI_NUM(369, 2, user_messages, EI_RW),
    EI_NUM(371, 2, user_lastread, EI_RW),
    EI_NUM(373, 2, user_security, EI_RW),
    EI_NUM(375, 2, user_numcalls, EI_RW),
    EI_NUM(377, 2, user_uploads, EI_RW),
    EI_NUM(379, 2, user_downloads, EI_RW),
    EI_NUM(381, 2, user_upk, EI_RW),
    EI_NUM(383, 2, user_downk, EI_RW),
    EI_NUM(385, 2, user_todayk, EI_RW),
    EI_NUM(387, 2, user_time_used, EI_RW),
    EI_NUM(389, 2, user_screen_length, EI_RW),
    EI_NUM(391, 1, user_last_pwdchange, EI_RW),
    EI_NUM(392, 1, user_attrib2, EI_RW),
    EI_NUM(393, 1, user_group, EI_RW),
    EI_NUM(394, 2, user_xi_record, EI_RW),
    EI_NUM(399, 1, event_status, EI_RW),
    EI_STR(400, 5, event_starttime),
    EI_NUM(406, 1, event_errorlevel, EI_RW),
    EI_NUM(407, 1, event_days, EI_RW),
    EI_NUM(408, 1, event_force, EI_RW),
    EI_STR(409, 8, event_last_run),
    EI_NUM(418, 1, user_netmailentered, EI_RW),
    EI_NUM(419, 1, user_echomailentered, EI_RW),
    EI_STR(420, 5, user_logintime),
    EI_STR(426, 8, user_logindate),
    EI_NUM(435, 2, user_timelimit, EI_W),  // the drop file's time left stands
    EI_NUM(437, 4, user_loginsec, EI_RW),
    EI_NUM(441, 4, user_credit, EI_RW),
    EI_NUM(445, 2, user_num, EI_RW),
    EI_NUM(447, 2, user_readthru, EI_RW),
    EI_NUM(449, 2, user_numpages, EI_RW),
    EI_NUM(451, 2, user_downlimit, EI_RW),
};

// The logon block after the common record (OD_INFO_EXITINFO and _EXT).
static const ei_field ei_logon[] = {
    EI_STR(453, 5, user_timeofcreation),
    EI_STR(459, 15, user_logonpassword),
    EI_NUM(475, 1, user_wantchat, EI_RW),
};

// The extension, offsets from its start at offset 476 of the file (OD_INFO_EXITINFO_EXT).
// The menu stack at 2 (50 entries of 9 bytes) is handled by ei_stack.
static const ei_field ei_extension[] = {
    EI_NUM(0, 2, user_deducted_time, EI_RW),
    EI_NUM(452, 1, user_menustackpointer, EI_RW),
    EI_STR(453, 35, user_handle),
    EI_STR(489, 80, user_comment),
    EI_STR(570, 8, user_firstcall),
    EI_RAW(579, 25, user_combinedrecord),
    EI_STR(604, 8, user_birthday),
    EI_STR(613, 8, user_subdate),
    EI_NUM(622, 1, user_screenwidth, EI_RW),
    EI_NUM(623, 1, user_msg_area, EI_RW),
    EI_NUM(624, 1, user_file_area, EI_RW),
    EI_NUM(625, 1, user_language, EI_RW),
    EI_NUM(626, 1, user_date_format, EI_RW),
    EI_STR(627, 35, user_forward_to),
    EI_NUM(706, 1, user_error_free, EI_RW),
    EI_NUM(707, 1, sysop_next, EI_RW),
    EI_NUM(708, 1, user_emsi_session, EI_RW),
    EI_STR(709, 40, user_emsi_crtdef),
    EI_STR(750, 40, user_emsi_protocols),
    EI_STR(791, 40, user_emsi_capabilities),
    EI_STR(832, 40, user_emsi_requests),
    EI_STR(873, 40, user_emsi_software),
    EI_NUM(914, 1, user_hold_attr1, EI_RW),
    EI_NUM(915, 1, user_hold_attr2, EI_RW),
    EI_NUM(916, 1, user_hold_len, EI_RW),
};
// 50 entries of 9 bytes from 2 end at 452, exactly where the stack pointer's row begins.
#define EI_EXT_STACK 2

// The large record (OD_INFO_EXITINFO_LARGE). The menu stack at 1320 is handled by ei_stack.
static const ei_field ei_large[] = {
    EI_NUM(0, 2, baud, EI_RW),
    EI_NUM(2, 4, system_calls, EI_RW),
    EI_STR(6, 35, system_last_caller),
    EI_STR(170, 8, timelog_start_date),
    EI_A16(179, 24, timelog_busyperhour),
    EI_A16(227, 7, timelog_busyperday),
    EI_STR(241, 35, user_name),
    EI_STR(277, 25, user_location),
    EI_STR(303, 50, user_org),
    EI_STR(354, 50, user_address[0]),
    EI_STR(405, 50, user_address[1]),
    EI_STR(456, 50, user_address[2]),
    EI_STR(507, 35, user_handle),
    EI_STR(543, 80, user_comment),
    EI_NUM(624, 4, user_pwd_crc, EI_RW),
    EI_STR(628, 15, user_dataphone),
    EI_STR(644, 15, user_homephone),
    EI_STR(660, 5, user_lasttime),
    EI_STR(666, 8, user_lastdate),
    EI_NUM(675, 1, user_attribute, EI_RW),
    EI_NUM(676, 1, user_attrib2, EI_RW),
    EI_RAW(677, 4, user_flags),
    EI_NUM(681, 4, user_net_credit, EI_RW),
    EI_NUM(685, 4, user_pending, EI_RW),
    EI_NUM(689, 2, user_messages, EI_RW),
    EI_NUM(691, 2, user_security, EI_RW),
    EI_NUM(693, 4, user_lastread, EI_RW),
    EI_NUM(697, 4, user_numcalls, EI_RW),
    EI_NUM(701, 4, user_uploads, EI_RW),
    EI_NUM(705, 4, user_downloads, EI_RW),
    EI_NUM(709, 4, user_upk, EI_RW),
    EI_NUM(713, 4, user_downk, EI_RW),
    EI_NUM(717, 4, user_todayk, EI_RW),
    EI_NUM(721, 2, user_time_used, EI_RW),
    EI_NUM(723, 2, user_screen_length, EI_RW),
    EI_NUM(725, 1, user_last_pwdchange, EI_RW),
    EI_NUM(726, 2, user_group, EI_RW),
    EI_RAW(728, 200, user_combinedrecord),
    EI_STR(1128, 8, user_firstcall),
    EI_STR(1137, 8, user_birthday),
    EI_STR(1146, 8, user_subdate),
    EI_NUM(1155, 1, user_screenwidth, EI_RW),
    EI_NUM(1156, 1, user_language, EI_RW),
    EI_NUM(1157, 1, user_date_format, EI_RW),
    EI_STR(1158, 35, user_forward_to),
    EI_NUM(1194, 2, user_msg_area, EI_RW),
    EI_NUM(1196, 2, user_file_area, EI_RW),
    EI_NUM(1198, 1, user_protocol, EI_RW),
    EI_NUM(1199, 2, user_file_group, EI_RW),
    EI_NUM(1201, 1, user_last_birthday_check, EI_RW),
    EI_NUM(1202, 1, user_sex, EI_RW),
    EI_NUM(1203, 4, user_xi_record, EI_RW),
    EI_NUM(1207, 2, user_msg_group, EI_RW),
    EI_NUM(1257, 1, event_status, EI_RW),
    EI_STR(1258, 5, event_starttime),
    EI_NUM(1264, 1, event_errorlevel, EI_RW),
    EI_NUM(1265, 1, event_days, EI_RW),
    EI_NUM(1266, 1, event_force, EI_RW),
    EI_STR(1267, 8, event_last_run),
    EI_NUM(1276, 1, user_netmailentered, EI_RW),
    EI_NUM(1277, 1, user_echomailentered, EI_RW),
    EI_STR(1278, 5, user_logintime),
    EI_STR(1284, 8, user_logindate),
    EI_NUM(1293, 2, user_timelimit, EI_RW),
    EI_NUM(1295, 4, user_loginsec, EI_RW),
    EI_NUM(1299, 2, user_num, EI_RW),
    EI_NUM(1301, 2, user_readthru, EI_RW),
    EI_NUM(1303, 2, user_numpages, EI_RW),
    EI_NUM(1305, 2, user_downlimit, EI_RW),
    EI_STR(1307, 5, user_timeofcreation),
    EI_NUM(1313, 4, user_logon_pwd_crc, EI_RW),
    EI_NUM(1317, 1, user_wantchat, EI_RW),
    EI_NUM(1318, 2, user_deducted_time, EI_RW),
    EI_NUM(1770, 1, user_menustackpointer, EI_RW),
    EI_NUM(1971, 1, user_error_free, EI_RW),
    EI_NUM(1972, 1, sysop_next, EI_RW),
    EI_NUM(1973, 1, user_emsi_session, EI_RW),
    EI_STR(1974, 40, user_emsi_crtdef),
    EI_STR(2015, 40, user_emsi_protocols),
    EI_STR(2056, 40, user_emsi_capabilities),
    EI_STR(2097, 40, user_emsi_requests),
    EI_STR(2138, 40, user_emsi_software),
    EI_NUM(2179, 1, user_hold_attr1, EI_RW),
    EI_NUM(2180, 1, user_hold_attr2, EI_RW),
    EI_NUM(2181, 1, user_hold_len, EI_RW),
    EI_STR(2182, 77, user_reasonforchat),
    EI_STR(2264, 8, user_last_cost_menu),
    EI_NUM(2273, 2, user_menu_cost, EI_RW),
    EI_NUM(2276, 1, user_rip, EI_RW),
};
// 1320 + 50 * 9 = 1770, the offset of the stack pointer's row in ei_large.
#define EI_LARGE_STACK 1320

// The menu-stack block after the common record (OD_INFO_EXITINFO_MENU).
#define EI_MB_WANTCHAT 453
#define EI_MB_POINTER 454
#define EI_MB_ENTRIES 455
// The 20 entries run from 455 to 634. The current menu has its own place right after them, at 635.
#define EI_MB_CURRENT 635

// Works on the table arrays themselves; on a pointer to a table it would give a wrong count.
#define EI_COUNT(t) (sizeof t / sizeof t[0])

// The n-byte little-endian number at p.
static uint32_t ei_get_le(const uint8_t *p, int n)
{
    // Goes from the highest byte down, so the host's byte order does not matter: bytes 34 12 (hex)
    // give 0x12, then 0x1234.
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

static void ei_put_le(uint8_t *p, int n, uint32_t v)
{
    // Bits of v above n bytes are dropped without notice.
    for (int i = 0; i < n; i++, v >>= 8)
        p[i] = (uint8_t)v;
}

// Stores the low bytes of v into a session field of size 1, 2 or 4.
static void ei_store(void *field, int size, uint32_t v)
{
    // The value is narrowed to a variable of the field's own width before the copy, so the right
    // bytes are stored on a host of either byte order, and memcpy needs no alignment. A field of
    // any other size is left alone.
    if (size == 1) {
        uint8_t b = (uint8_t)v;
        memcpy(field, &b, 1);
    } else if (size == 2) {
        uint16_t w = (uint16_t)v;
        memcpy(field, &w, 2);
    } else if (size == 4) {
        memcpy(field, &v, 4);
    }
}

// The value of a session field of size 1, 2 or 4, as unsigned.
static uint32_t ei_load(const void *field, int size)
{
    // A negative field comes back as its unsigned pattern: -1 in one byte is 255. That is harmless
    // when it goes back to a place of the same width, but a wider place gets zero high bytes, not
    // the sign.
    if (size == 1) {
        uint8_t b;
        memcpy(&b, field, 1);
        return b;
    }
    if (size == 2) {
        uint16_t w;
        memcpy(&w, field, 2);
        return w;
    }
    uint32_t v = 0;
    if (size == 4)
        memcpy(&v, field, 4);
    return v;
}

// Reads the length byte and up to n characters, so src must have n + 1 bytes. dst always ends with
// a NUL unless dst_size is 0, when nothing is written.
void pasc2c(char *dst, size_t dst_size, const uint8_t *src, int n)
{
    if (dst_size == 0)
        return;
    size_t len = src[0];
    // A length above the field's limit cannot be right, so the text is taken as empty rather than
    // cut: with n = 8, a length byte of 200 gives "".
    if (len > (size_t)n)
        len = 0;
    // A valid text that is too long for the session field is cut, leaving room for the NUL.
    if (len > dst_size - 1)
        len = dst_size - 1;
    // A NUL among the characters ends the text; nothing after it is copied.
    const void *nul = memchr(src + 1, 0, len);
    // For example, length 5 with the characters A, B, NUL, C, D gives "AB".
    if (nul)
        len = (size_t)((const uint8_t *)nul - (src + 1));
    memcpy(dst, src + 1, len);
    dst[len] = '\0';
}

// Writes the length byte and the text only. Bytes of the field after a shorter text keep what the
// record held. n must be at most 255 to fit the length byte.
void c2pasc(uint8_t *dst, int n, const char *src)
{
    // Never more than n characters are looked at, so a session text that
    // fills its field without a terminator is cut, not read past.
    size_t len = strnlen(src, (size_t)n);
    dst[0] = (uint8_t)len;
    memcpy(dst + 1, src, len);
}

// Takes the fields of a table from the record buffer into od_control.
static void ei_read_fields(const ei_field *t, size_t count, const uint8_t *rec)
{
    // rec must reach the end of the table's last row; there is no length check here. The callers
    // give full-size buffers that calloc cleared, so fields beyond a short file read as 0 or empty
    // text.
    for (size_t i = 0; i < count; i++) {
        const ei_field &f = t[i];
        if (!(f.dir & EI_R))
            continue;
        const uint8_t *p = rec + f.off;
        switch (f.enc) {
        case EI_INT:
            ei_store(f.field, f.size, ei_get_le(p, f.n));
            break;
        case EI_PSTR:
            pasc2c((char *)f.field, f.size, p, f.n);
            break;
        case EI_BYTES:
            // The smaller of the two sizes is copied, so neither the record's bytes nor the
            // session field is overrun.
            memcpy(f.field, p, f.n < f.size ? f.n : f.size);
            break;
        case EI_ARR16:
            // Stops at n elements or when the session array is full, whichever comes first. Each
            // element is taken as 2 bytes wide in od_control.
            for (int k = 0; k < f.n && (k + 1) * 2 <= f.size; k++)
                ei_store((uint8_t *)f.field + 2 * k, 2, ei_get_le(p + 2 * k, 2));
            break;
        }
    }
}

// Puts the fields of a table from od_control into the record buffer.
static void ei_write_fields(const ei_field *t, size_t count, uint8_t *rec)
{
    // The reverse of ei_read_fields. It changes only bytes the rows cover, so gaps between rows
    // keep what was read from the file.
    for (size_t i = 0; i < count; i++) {
        const ei_field &f = t[i];
        if (!(f.dir & EI_W))
            continue;
        uint8_t *p = rec + f.off;
        switch (f.enc) {
        case EI_INT:
            ei_put_le(p, f.n, ei_load(f.field, f.size));
            break;
        case EI_PSTR:
            c2pasc(p, f.n, (const char *)f.field);
            break;
        case EI_BYTES:
            memcpy(p, f.field, f.n < f.size ? f.n : f.size);
            break;
        case EI_ARR16:
            for (int k = 0; k < f.n && (k + 1) * 2 <= f.size; k++)
                ei_put_le(p + 2 * k, 2, ei_load((const uint8_t *)f.field + 2 * k, 2));
            break;
        }
    }
}

// Moves `count` menu-stack entries (9 bytes each from rec) in or out.
static void ei_stack(uint8_t *rec, int count, int to_record)
{
    // An entry is a length byte and 8 characters, hence the step of 9. count must not exceed the
    // entries user_menustack has.
    for (int i = 0; i < count; i++) {
        if (to_record)
            c2pasc(rec + 9 * i, 8, od_control.user_menustack[i]);
        else
            pasc2c(od_control.user_menustack[i], sizeof od_control.user_menustack[i], rec + 9 * i, 8);
    }
}

// The stacked entries of the menu-stack block: the pointer, held at 20.
static int ei_block_depth(void)
{
    // The cast keeps a negative pointer from becoming a negative index: -1 turns into 255 and is
    // then held at 20. The result is also used as an index, so user_menustack needs at least 21
    // entries.
    int p = (uint8_t)od_control.user_menustackpointer;
    return p > EI_MENU_BLOCK_ENTRIES ? EI_MENU_BLOCK_ENTRIES : p;
}

static void ei_read_menu_block(const uint8_t *rec)
{
    // The pointer must be stored before ei_block_depth is called, as that reads it from
    // od_control. With a pointer of 3, entries 0 to 2 come from offsets 455, 464 and 473, and the
    // current menu at 635 goes into entry 3, on top of the stack.
    od_control.user_wantchat = (od_flag)rec[EI_MB_WANTCHAT];
    od_control.user_menustackpointer = (int8_t)rec[EI_MB_POINTER];
    int k = ei_block_depth();
    // The cast only drops const; with to_record 0, ei_stack does not write to rec.
    ei_stack((uint8_t *)rec + EI_MB_ENTRIES, k, 0);
    pasc2c(od_control.user_menustack[k], sizeof od_control.user_menustack[k], rec + EI_MB_CURRENT, 8);
}

static void ei_write_menu_block(uint8_t *rec)
{
    // Mirrors ei_read_menu_block: the entry at the pointer goes to the current menu's place, not
    // among the 20. Stack entries above the pointer keep the bytes they had.
    rec[EI_MB_WANTCHAT] = (uint8_t)od_control.user_wantchat;
    // The pointer goes back as it stands, not held at 20; only the number of entries moved is
    // limited.
    rec[EI_MB_POINTER] = (uint8_t)od_control.user_menustackpointer;
    int k = ei_block_depth();
    ei_stack(rec + EI_MB_ENTRIES, k, 1);
    c2pasc(rec + EI_MB_CURRENT, 8, od_control.user_menustack[k]);
}

// ANSI and AVATAR come from the caller's setting bits.
static void ei_terminal_flags(void)
{
    // Must run after the fields are read, since it works from user_attribute and user_attrib2. It
    // replaces whatever the two flags held before.
    od_control.user_ansi = (od_control.user_attribute & 8) ? 1 : 0;
    od_control.user_avatar = (od_control.user_attrib2 & 2) ? 1 : 0;
}

void exitinfo_forget(void)
{
    // free accepts null, and the pointers are cleared afterwards, so repeated calls do no harm.
    // After this exitinfo_build has nothing to build from, which is how a write-back is called
    // off.
    free(exitinfo);
    free(ext_exitinfo);
    free(ra2exitinfo);
    exitinfo = ext_exitinfo = ra2exitinfo = nullptr;
}

// Returns 1 when the record is held and its common fields are in od_control. On 0, od_control is
// unchanged and exitinfo is null. data is copied, so the caller may drop it.
int read_exitinfo_primitive(const uint8_t *data, size_t got, size_t len)
{
    if (len > EI_COMMON_SIZE)
        len = EI_COMMON_SIZE;
    free(exitinfo);
    // Cleared memory matters when len is short: a 452-byte file lacks the second byte of
    // user_downlimit and the whole logon block, and these then read as zero.
    exitinfo = (uint8_t *)calloc(1, EI_COMMON_SIZE);
    if (!exitinfo)
        return 0;
    // Fewer bytes arrived than the layout needs, so nothing is taken.
    if (got < len) {
        free(exitinfo);
        exitinfo = nullptr;
        return 0;
    }
    memcpy(exitinfo, data, len);
    ei_read_fields(ei_common, EI_COUNT(ei_common), exitinfo);
    ei_terminal_flags();
    return 1;
}

// Updates the held record first, then copies it out. Logon or menu-block changes must therefore be
// in exitinfo before this is called, or the copy misses them. out needs room for len bytes.
int write_exitinfo_primitive(uint8_t *out, size_t len)
{
    if (!exitinfo)
        return 0;
    if (len > EI_COMMON_SIZE)
        len = EI_COMMON_SIZE;
    ei_write_fields(ei_common, EI_COUNT(ei_common), exitinfo);
    memcpy(out, exitinfo, len);
    return 1;
}

// file_len is the file's whole length and chooses the layout; got is how many bytes data really
// has. From 2363 up it is the large record, 1493 to 2362 the extended one, 477 to 1492 the menu
// block, 452 to 476 the plain one. Anything shorter is not used.
void exitinfo_read_bytes(const uint8_t *data, size_t got, size_t file_len)
{
    // Buffers and both flags are cleared first and set again only on success, so a failed read
    // cannot lead to a write-back. od_info_type is likewise changed only on success.
    exitinfo_forget();
    od_control.od_extended_info = 0;
    od_control.od_ra_info = 0;

    // The tests go from the largest layout down, because a long file would pass the smaller ones
    // too.
    if (file_len >= EI_LARGE_SIZE) {
        ra2exitinfo = (uint8_t *)calloc(1, EI_LARGE_SIZE);
        if (ra2exitinfo && got >= EI_LARGE_SIZE) {
            memcpy(ra2exitinfo, data, EI_LARGE_SIZE);
            od_control.od_ra_info = 1;
            od_control.od_extended_info = 1;
            od_control.od_info_type = OD_INFO_EXITINFO_LARGE;
            ei_read_fields(ei_large, EI_COUNT(ei_large), ra2exitinfo);
            ei_stack(ra2exitinfo + EI_LARGE_STACK, 50, 0);
            ei_terminal_flags();
        } else {
            exitinfo_forget();
        }
    } else if (file_len >= EI_LOGON_END + EI_EXT_SIZE) {
        if (read_exitinfo_primitive(data, got, EI_LOGON_END)) {
            ext_exitinfo = (uint8_t *)calloc(1, EI_EXT_SIZE);
            if (ext_exitinfo && got >= EI_LOGON_END + EI_EXT_SIZE) {
                // The extension is kept in its own buffer, so its table's offsets start from 0
                // here: offset 0 is byte 476 of the file.
                memcpy(ext_exitinfo, data + EI_LOGON_END, EI_EXT_SIZE);
                ei_read_fields(ei_logon, EI_COUNT(ei_logon), exitinfo);
                ei_read_fields(ei_extension, EI_COUNT(ei_extension), ext_exitinfo);
                ei_stack(ext_exitinfo + EI_EXT_STACK, 50, 0);
                od_control.od_ra_info = 1;
                od_control.od_extended_info = 1;
                od_control.od_info_type = OD_INFO_EXITINFO_EXT;
            } else {
                // The common fields taken stay; nothing is written back.
                exitinfo_forget();
            }
        }
    } else if (file_len > EI_LOGON_END) {
        // A 500-byte file fills only the start of the menu block; the rest is zero and reads as
        // empty names. Of a file longer than 644 bytes, only the first 644 are held, and the
        // write-back takes the rest from the old file.
        size_t len = file_len < EI_COMMON_SIZE ? file_len : EI_COMMON_SIZE;
        if (read_exitinfo_primitive(data, got, len)) {
            ei_read_menu_block(exitinfo);
            od_control.od_extended_info = 1;
            od_control.od_info_type = OD_INFO_EXITINFO_MENU;
        }
    } else if (file_len >= 452) {
        if (read_exitinfo_primitive(data, got, file_len)) {
            ei_read_fields(ei_logon, EI_COUNT(ei_logon), exitinfo);
            od_control.od_extended_info = 1;
            od_control.od_info_type = OD_INFO_EXITINFO;
        }
    }
    // Runs even when no record was taken, and then uses the user_attribute that was there before.
    od_control.od_page_pausing = (od_control.user_attribute & 4) ? 1 : 0;
}

// Returns 0 with a malloc-family block in *out that the caller must free, or -1 with *out null.
// The held record buffers are updated on the way but not released.
int exitinfo_build(const uint8_t *old, size_t old_len, uint8_t **out, size_t *out_len)
{
    uint8_t rec[EI_LARGE_SIZE];
    size_t rec_len;

    *out = nullptr;
    *out_len = 0;
    if (!od_control.od_extended_info)
        return -1;
    switch (od_control.od_info_type) {
    case OD_INFO_EXITINFO:
        if (!exitinfo)
            return -1;
        // The logon block lies in the same buffer as the common record, so it has to be put there
        // before write_exitinfo_primitive copies that buffer to rec.
        ei_write_fields(ei_logon, EI_COUNT(ei_logon), exitinfo);
        write_exitinfo_primitive(rec, EI_LOGON_END);
        rec_len = EI_LOGON_END;
        break;
    case OD_INFO_EXITINFO_EXT:
        if (!exitinfo || !ext_exitinfo)
            return -1;
        ei_write_fields(ei_extension, EI_COUNT(ei_extension), ext_exitinfo);
        ei_stack(ext_exitinfo + EI_EXT_STACK, 50, 1);
        ei_write_fields(ei_logon, EI_COUNT(ei_logon), exitinfo);
        write_exitinfo_primitive(rec, EI_LOGON_END);
        memcpy(rec + EI_LOGON_END, ext_exitinfo, EI_EXT_SIZE);
        rec_len = EI_LOGON_END + EI_EXT_SIZE;
        break;
    case OD_INFO_EXITINFO_MENU:
        if (!exitinfo)
            return -1;
        ei_write_menu_block(exitinfo);
        write_exitinfo_primitive(rec, EI_COMMON_SIZE);
        // The full record is written even if the file read was shorter, so a 500-byte file grows
        // to 644 bytes.
        rec_len = EI_COMMON_SIZE;
        break;
    case OD_INFO_EXITINFO_LARGE:
        if (!ra2exitinfo)
            return -1;
        ei_write_fields(ei_large, EI_COUNT(ei_large), ra2exitinfo);
        ei_stack(ra2exitinfo + EI_LARGE_STACK, 50, 1);
        memcpy(rec, ra2exitinfo, EI_LARGE_SIZE);
        rec_len = EI_LARGE_SIZE;
        break;
    default:
        return -1;
    }

    // The new file is never shorter than the old one. With an old file of 700 bytes and a 644-byte
    // record, the last 56 bytes stay as they were.
    size_t len = old_len > rec_len ? old_len : rec_len;
    uint8_t *img = (uint8_t *)calloc(1, len);
    if (!img)
        return -1;
    if (old_len)
        memcpy(img, old, old_len);
    // Must follow the copy of the old file, or the old record would cover the new one.
    memcpy(img, rec, rec_len);
    *out = img;
    *out_len = len;
    return 0;
}

// Joins dir and EXITINFO.BBS into out; 0 when it does not fit.
static int ei_path(const char *dir, char *out, size_t size)
{
    // A null or empty dir gives the bare file name, so the current directory is used. A separator
    // is added only when dir does not end in either kind of slash.
    size_t n = dir ? strlen(dir) : 0;
    const char *sep = (n == 0 || dir[n - 1] == '/' || dir[n - 1] == '\\') ? "" : "/";
    int r = snprintf(out, size, "%s%sEXITINFO.BBS", n ? dir : "", sep);
    // snprintf returns the length the whole path needs; a result equal to size already means that
    // the last character was lost to the NUL.
    return r > 0 && (size_t)r < size;
}

// Opens dir's EXITINFO.BBS for reading; its real name goes to real.
static FILE *ei_open(const char *dir, char *real, size_t size)
{
    char path[1024];
    if (!ei_path(dir, path, sizeof path) || !files_find(path, real, size))
        return nullptr;
    return fopen(real, "rbe");
}

void read_exitinfo_file(const char *dir)
{
    od_control.od_extended_info = 0;
    od_control.od_ra_info = 0;
    char real[1024];
    FILE *fp = ei_open(dir, real, sizeof real);
    if (!fp)
        return;
    int64_t size;
    size_t file_len = 0;
    if (files_stream_size(fp, &size) == 0 && size > 0)
        file_len = (size_t)size;
    uint8_t data[EI_LARGE_SIZE];
    size_t want = file_len < sizeof data ? file_len : sizeof data;
    size_t got = want ? fread(data, 1, want, fp) : 0;
    exitinfo_read_bytes(data, got, file_len);
    fclose(fp);
}

int write_exitinfo_file(const char *dir)
{
    int rc = -1;
    char real[1024];
    FILE *fp = od_control.od_extended_info ? ei_open(dir, real, sizeof real) : nullptr;
    if (fp) {
        int64_t size;
        uint8_t *old = nullptr;
        size_t old_len = 0;
        if (files_stream_size(fp, &size) == 0 && size >= 0 && size <= EI_OLD_FILE_MAX) {
            old_len = (size_t)size;
            old = (uint8_t *)malloc(old_len ? old_len : 1);
            if (old && fread(old, 1, old_len, fp) != old_len) {
                free(old);
                old = nullptr;
            }
        }
        fclose(fp);
        uint8_t *img;
        size_t len;
        if (old && exitinfo_build(old, old_len, &img, &len) == 0) {
            rc = files_replace(real, img, len);
            free(img);
        }
        free(old);
    }
    exitinfo_forget();
    return rc;
}
