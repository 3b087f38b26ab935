// What the sysop is told of the configuration file: each line the reader
// cannot take as written (a keyword no table holds, with the nearest one
// known; a value its keyword cannot read as the sysop meant it) and a named
// file that is not there. It reads what the reader read, after it, and
// changes nothing; where the texts go is config_problem_hook's affair (the
// door's log note, or `ostrel --check`).
#include "session/config/config.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os/files.h"
#include "platform/os/text.h"

// How each keyword's value is read, by keyword index.
enum check_kind : uint8_t {
    CK_NONE,     // anything goes (or its reader checks it)
    CK_NUMBER,   // 16 bits
    CK_BYTE,     // a number kept to its low 8 bits
    CK_LONG,     // 32 bits, a speed: 0 forces none
    CK_HEX,      // 16 bits, hexadecimal
    CK_FLAG,     // no value
    CK_COLOUR,   // a colour description
    CK_TIMES,    // two times of day
    CK_TEXT59,   // a text over 59 characters is passed over (BBSDir)
    CK_TEXT79,   // ... over 79 (LogFileName)
    CK_DOORDIR,  // DoorDir: over 79 after a final separator goes
    CK_NODE,     // a number, or "auto"
    CK_TIMEOUT,  // InactivityTimeout: 1 to 32767 seconds
    CK_MAXTIME,  // MaximumDoorTime: 1 to 1440 minutes cap the time
};

// clang-format off
static const check_kind check_kinds[OD_CFG_TEXT_COUNT] = {
    CK_NODE, CK_TEXT59, CK_DOORDIR, CK_TEXT79, CK_FLAG,
    CK_TIMES, CK_TIMES, CK_TIMES, CK_TIMES, CK_TIMES, CK_TIMES, CK_TIMES,
    CK_MAXTIME, CK_NONE, CK_NONE, CK_FLAG, CK_NONE, CK_FLAG, CK_LONG, CK_BYTE,
    CK_NONE, CK_NONE, CK_TIMEOUT, CK_BYTE,
    CK_COLOUR, CK_COLOUR, CK_COLOUR, CK_COLOUR, CK_COLOUR, CK_COLOUR, CK_COLOUR,
    CK_NONE, CK_FLAG, CK_HEX, CK_BYTE, CK_NUMBER, CK_NUMBER, CK_COLOUR, CK_FLAG,
    CK_COLOUR, CK_COLOUR, CK_COLOUR, CK_COLOUR, CK_COLOUR, CK_COLOUR, CK_FLAG, CK_BYTE,
};
// clang-format on

#define CONSOLEDIR_LIMIT 92  // the reader's own limit for ConsoleDir

static char check_file[sizeof config_file_read];  // the file's name as the texts give it

// Says one problem of line number.
static void check_say(int number, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void check_say(int number, const char *format, ...)
{
    char text[640];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    config_problem_hook(check_file, number, text);
}

// Edit distance of a and b, ignoring case, with a swap of two neighbours one
// step (the slips a typing sysop makes); words are at most 32 characters.
static int check_distance(const char *a, const char *b)
{
    size_t n = strnlen(a, CONFIG_KEYWORD_MAX), m = strnlen(b, CONFIG_KEYWORD_MAX);
    int d[CONFIG_KEYWORD_MAX + 1][CONFIG_KEYWORD_MAX + 1];
    for (size_t i = 0; i <= n; i++)
        d[i][0] = (int)i;
    for (size_t j = 0; j <= m; j++)
        d[0][j] = (int)j;
    for (size_t i = 1; i <= n; i++) {
        for (size_t j = 1; j <= m; j++) {
            int cost = text_ncasecmp(a + i - 1, b + j - 1, 1) != 0;
            int best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best)
                best = d[i][j - 1] + 1;
            if (d[i - 1][j - 1] + cost < best)
                best = d[i - 1][j - 1] + cost;
            if (i > 1 && j > 1 && text_ncasecmp(a + i - 1, b + j - 2, 1) == 0 &&
                text_ncasecmp(a + i - 2, b + j - 1, 1) == 0 && d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best;
        }
    }
    return d[n][m];
}

// The keyword at index i of the reader's table as the sysop writes it: the
// built-in word's spelling when the entry is still that word.
static const char *check_table_word(int i)
{
    const char *entry = od_control.od_cfg_text[i];
    return text_casecmp(entry, _config_text[i]) == 0 ? _config_text[i] : entry;
}

// The known keyword (the reader's table, its own words, the door's) nearest
// to word when it is near enough to be a slip, else nullptr; *exact is set
// when word is one of them.
static const char *check_known(const char *word, int *exact)
{
    const char *best = nullptr;
    int best_d = 1 << 20;
    *exact = 0;
    auto consider = [&](const char *known) {
        if (!known || !known[0])
            return;
        if (text_ncasecmp(word, known, CONFIG_KEYWORD_MAX) == 0)
            *exact = 1;
        int d = check_distance(word, known);
        if (d < best_d) {
            best_d = d;
            best = known;
        }
    };
    for (int i = 0; i < OD_CFG_TEXT_COUNT; i++)
        consider(check_table_word(i));
    for (int i = 0; i < CONFIG_OWN_COUNT; i++)
        consider(_config_own[i]);
    for (const char *const *k = config_door_keywords; k && *k; k++)
        consider(*k);
    // A slip: a third of the word's letters at most, and two for short ones.
    int len = (int)strnlen(word, CONFIG_KEYWORD_MAX);
    int limit = len / 3 > 2 ? len / 3 : 2;
    return best_d <= limit ? best : nullptr;
}

const char *config_nearest_keyword(const char *word)
{
    int exact;
    return check_known(word, &exact);
}

// The colour word nearest to word, upper case; nullptr when none is near.
static const char *check_nearest_colour(const char *word)
{
    const char *best = nullptr;
    int best_d = 3;
    for (int i = 0; i < OD_COLOUR_NAMES_COUNT; i++) {
        int d = check_distance(word, od_control.od_colour_names[i]);
        if (d < best_d) {
            best_d = d;
            best = od_control.od_colour_names[i];
        }
    }
    return best;
}

// A colour description: every word a colour word, or "on".
static void check_colour(int number, const char *keyword, const char *value)
{
    char copy[CONFIG_PIECE_MAX + 1];
    snprintf(copy, sizeof copy, "%s", value);
    for (char *save = nullptr, *w = strtok_r(copy, " \t", &save); w; w = strtok_r(nullptr, " \t", &save)) {
        int known = text_casecmp(w, "on") == 0;
        for (int i = 0; !known && i < OD_COLOUR_NAMES_COUNT; i++)
            known = text_ncasecmp(w, od_control.od_colour_names[i], OD_CFG_WORD_SIZE) == 0;
        if (known)
            continue;
        const char *near = check_nearest_colour(w);
        char hint[64] = "";
        if (near)
            snprintf(hint, sizeof hint, " (did you mean %s?)", near);
        check_say(number, "%s \"%s\": \"%s\" is no colour word%s; it is passed over", keyword, value, w,
                  hint);
    }
}

// The first decimal digit of value, or nullptr.
static const char *check_digits(const char *value)
{
    const char *p = value;
    while (*p && !(*p >= '0' && *p <= '9'))
        ++p;
    return *p ? p : nullptr;
}

// The number the reader takes, without its cut to 16 bits.
static uint64_t check_whole(const char *digits)
{
    uint64_t v = 0;
    for (const char *p = digits; *p >= '0' && *p <= '9'; ++p)
        v = v > UINT32_MAX ? v : v * 10 + (uint64_t)(*p - '0');
    return v;
}

// A number's value: one there, and within what its field keeps.
static void check_number(int number, const char *keyword, const char *value, uint64_t max)
{
    const char *digits = check_digits(value);
    if (!digits) {
        check_say(number, "%s \"%s\" holds no number; it reads as 0", keyword, value);
        return;
    }
    uint64_t v = check_whole(digits);
    if (v > max)
        check_say(number, "%s \"%s\" is over %llu; it reads as %llu", keyword, value, (unsigned long long)max,
                  (unsigned long long)(v & max));
}

void config_check_line(int number, const char *piece)
{
    if (!config_problem_hook)
        return;
    const char *slash = strrchr(config_file_read, '/');
    snprintf(check_file, sizeof check_file, "%s", slash ? slash + 1 : config_file_read);

    char keyword[CONFIG_KEYWORD_MAX + 1];
    char value[CONFIG_PIECE_MAX + 1];
    if (!config_split_line(piece, keyword, value))
        return;
    // The keyword as the sysop wrote it, for the texts.
    char written[CONFIG_KEYWORD_MAX + 1];
    {
        const char *p = piece;
        while (*p == ' ' || *p == '\t')
            ++p;
        size_t n = strcspn(p, " \t\r\n;");
        if (n > CONFIG_KEYWORD_MAX)
            n = CONFIG_KEYWORD_MAX;
        memcpy(written, p, n);
        written[n] = '\0';
    }

    int index = -1;
    for (int i = 0; i < OD_CFG_TEXT_COUNT && index < 0; i++)
        if (strncmp(keyword, od_control.od_cfg_text[i], OD_CFG_WORD_SIZE) == 0)
            index = i;
    int own = -1;
    for (int i = 0; index < 0 && own < 0 && i < CONFIG_OWN_COUNT; i++)
        if (text_casecmp(keyword, _config_own[i]) == 0)
            own = i;
    int door = 0;
    for (const char *const *k = config_door_keywords; index < 0 && own < 0 && k && *k; k++)
        door = door || text_casecmp(keyword, *k) == 0;

    if (index < 0 && own < 0 && !door) {
        const char *near = config_nearest_keyword(written);
        char hint[64] = "";
        if (near)
            snprintf(hint, sizeof hint, " (did you mean %s?)", near);
        check_say(number, "unknown keyword %s%s; the line is passed over", written, hint);
        return;
    }
    if (door) {
        check_colour(number, written, value);  // the door's keywords are its colours
        return;
    }
    if (own >= 0) {
        if (own == CFG_CONSOLEDIR - OD_CFG_TEXT_COUNT &&
            (value[0] == '\0' || strlen(value) > CONSOLEDIR_LIMIT))
            check_say(number, "%s %s; the line is passed over", written,
                      value[0] ? "is over 92 characters" : "names no directory");
        return;
    }

    size_t len = strlen(value);
    switch (check_kinds[index]) {
    case CK_NONE:
        break;
    case CK_NUMBER:
        check_number(number, written, value, 0xFFFF);
        break;
    case CK_BYTE:
        check_number(number, written, value, 0xFF);
        break;
    case CK_NODE:
        if (text_casecmp(value, "auto") != 0)  // the lowest free node, where the door takes it
            check_number(number, written, value, 0xFFFF);
        break;
    case CK_LONG:
        if (!check_digits(value) || check_whole(check_digits(value)) == 0)
            check_say(number, "%s \"%s\" holds no speed; no speed is forced", written, value);
        break;
    case CK_HEX:
        if (!check_digits(value))
            check_say(number, "%s \"%s\" holds no number; it reads as 0", written, value);
        break;
    case CK_FLAG:
        if (value[0])
            check_say(number, "%s takes no value: \"%s\" is passed over and the line sets %s all the same",
                      written, value, written);
        break;
    case CK_COLOUR:
        check_colour(number, written, value);
        break;
    case CK_TIMES: {
        char copy[CONFIG_PIECE_MAX + 1];
        snprintf(copy, sizeof copy, "%s", value);
        char *p = copy;
        get_next_time(&p);
        int first = _gt_num_vals;
        get_next_time(&p);
        if (first == 0 || _gt_num_vals == 0)
            check_say(number, "%s \"%s\" needs two times, as 08:00 17:30", written, value);
        break;
    }
    case CK_TEXT59:
        if (len > 59)
            check_say(number, "%s is over 59 characters; the line is passed over", written);
        break;
    case CK_TEXT79:
        if (len > 79)
            check_say(number, "%s is over 79 characters; the line is passed over", written);
        break;
    case CK_DOORDIR:
        if (len > 1 && (value[len - 1] == '\\' || value[len - 1] == '/') && value[len - 2] != ':')
            --len;
        if (len > 79)
            check_say(number, "%s is over 79 characters; the line is passed over", written);
        break;
    case CK_TIMEOUT:
        if (!check_digits(value))
            check_say(number, "%s \"%s\" holds no number; the limit stays 200 seconds", written, value);
        else if (check_whole(check_digits(value)) < 1 || check_whole(check_digits(value)) > 32767)
            check_say(number, "%s \"%s\" is not 1 to 32767 seconds; the limit stays 200 seconds", written,
                      value);
        break;
    case CK_MAXTIME:
        if (!check_digits(value))
            check_say(number, "%s \"%s\" holds no number; the time is not capped", written, value);
        else if (check_whole(check_digits(value)) > 1440)
            check_say(number, "%s \"%s\" is over 1440 minutes; the time is not capped", written, value);
        break;
    }
}

void config_check_missing(const char *name)
{
    if (!config_problem_hook)
        return;
    char cwd[4096] = "";
    char text[4096 + 512];
    if (name[0] != '/' && files_current_dir(cwd, sizeof cwd) == 0)
        snprintf(text, sizeof text,
                 "the configuration file %s is not there (looked for in %s, any case); every keyword keeps "
                 "its default",
                 name, cwd);
    else
        snprintf(text, sizeof text,
                 "the configuration file %s is not there (any case); every keyword keeps its default", name);
    config_problem_hook(name, 0, text);
}
