// The door's command line. One table holds every option, its long name and
// short letter, and the usage is built from it. The words are read as the
// GNU tools read theirs, by a reader of the door's own so that the door reads
// a command line the same on every system: a long name by any unique start of
// it (a whole name before a longer one it begins), its value after "=" or in
// the next word, short letters together ("-ln1", the rest of a word a letter's
// value), bare words anywhere among the options and every word after "--"
// bare. A command line is read whole and checked before anything is stored,
// so a bad one changes nothing; the first word at fault is the one named.
#include "door/options.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/line/line.h"
#include "platform/line/sysop_note.h"
#include "platform/os/os.h"
#include "platform/os/text.h"
#include "session/config/config.h"
#include "session/dropfile/discovery.h"
#include "session/dropfile/start.h"
#include "session/od_control.h"

int32_t option_console_node;
int option_check;

// The keys of the options that have no short letter (above any character).
enum {
    OPTION_CONNECT = 256,
    OPTION_TELNET,
    OPTION_RAW,
    OPTION_CHARSET,
    OPTION_CONSOLE,
    OPTION_LOCAL_CONSOLE,
    OPTION_CHECK
};

// Whether an option takes a value: none, one (after "=" or in the next word),
// or one only after "=".
enum { OPTIONS_NO_VALUE, OPTIONS_VALUE, OPTIONS_MAYBE_VALUE };

struct options_row {
    const char *name;   // the long name, without "--"
    int key;            // the short letter, or an OPTION_ key for a long name alone
    int arg;            // OPTIONS_NO_VALUE, OPTIONS_VALUE or OPTIONS_MAYBE_VALUE
    const char *value;  // the value's name in the usage; nullptr when it takes none
    const char *help;   // the usage's text; a line feed goes on in the next line
};

// clang-format off
static const options_row options_table[] = {
    {"config",   'c',            OPTIONS_VALUE,     "FILE",
     "the configuration file, also a bare CONFIG\n(default OSTREL.CFG in the current directory)"},
    {"dropfile", 'd',            OPTIONS_VALUE,     "PATH",
     "the drop file, or the directory that holds it\n(in place of BBSDir)"},
    {"node",     'n',            OPTIONS_VALUE,     "N",
     "the node, 1 to 65535 or auto (over TASK and Node)"},
    {"local",    'l',            OPTIONS_NO_VALUE,  nullptr,
     "a local session for the sysop: no drop file"},
    {"socket",   's',            OPTIONS_VALUE,     "FD",
     "the caller's connection, an open socket descriptor"},
    {"connect",  OPTION_CONNECT, OPTIONS_VALUE,     "ADDR",
     "connect back to HOST:PORT, [IPv6]:PORT or a UNIX path"},
    {"telnet",   OPTION_TELNET,  OPTIONS_NO_VALUE,  nullptr,
     "telnet on the line (the default on a given socket)"},
    {"raw",      OPTION_RAW,     OPTIONS_NO_VALUE,  nullptr,
     "no telnet on the line (the default for --connect)"},
    {"charset",  OPTION_CHARSET, OPTIONS_VALUE,     "SET",
     "the caller's characters: cp437, utf8 or auto (default)"},
    {"local-console", OPTION_LOCAL_CONSOLE, OPTIONS_NO_VALUE, nullptr,
     "the sysop's console on this terminal on a socket line"},
    {"console",  OPTION_CONSOLE, OPTIONS_MAYBE_VALUE, "[N]",
     "node N's console in this terminal, Ctrl-] detaches;\nwithout N, the list of the running nodes"},
    {"check",    OPTION_CHECK,   OPTIONS_NO_VALUE,  nullptr,
     "test the setup a session with these options finds"},
    {"help",     'h',            OPTIONS_NO_VALUE,  nullptr,
     "this text"},
    {"version",  'V',            OPTIONS_NO_VALUE,  nullptr,
     "the version"},
};
// clang-format on
#define OPTIONS_COUNT (sizeof options_table / sizeof options_table[0])
#define OPTIONS_HELP_COLUMN 24  // where the usage's texts begin

// What a command line gave, before it is stored.
struct options_given {
    const char *config;    // -c; nullptr none
    int config_long;       // it was written --config
    const char *bare;      // the first bare argument; nullptr none
    const char *dropfile;  // nullptr none
    int32_t node;          // -1 none
    int local;             // --local given
    int socket;            // -1 none
    const char *connect;   // nullptr none
    int telnet, charset;   // LINE_TELNET_*, LINE_CHARSET_*
    int local_console;     // --local-console given
    int console;           // --console given
    int check;             // --check given
    int32_t console_node;  // its node, -1 none (a list, or -n's node)
    int help, version;     // asked for
};

static const options_row *options_row_of(int key)
{
    for (const options_row &r : options_table)
        if (r.key == key)
            return &r;
    return nullptr;
}

// The option as written: "--name" when the word was the long form (or there
// is no short letter), else "-x". In a static buffer the next call overwrites.
static const char *options_written(const options_row *row, int as_long)
{
    static char name[40];
    if (as_long || row->key > UCHAR_MAX)
        snprintf(name, sizeof name, "--%s", row->name);
    else
        snprintf(name, sizeof name, "-%c", row->key);
    return name;
}

// A word as the error line quotes it: control characters shown as "?", and
// at most 60 bytes of it, "..." after. In a static buffer.
static const char *options_quoted(const char *word, size_t upto = SIZE_MAX)
{
    static char out[72];
    size_t n = strlen(word);
    if (upto < n)
        n = upto;
    size_t k = 0;
    for (size_t i = 0; i < n && k < 60; i++) {
        unsigned char c = (unsigned char)word[i];
        out[k++] = c < 0x20 || c == 0x7F ? '?' : (char)c;
    }
    if (k < n)
        out[k++] = '.', out[k++] = '.', out[k++] = '.';
    out[k] = '\0';
    return out;
}

// A whole number of decimal digits, no sign or blank, into *value; -1 when
// text is not one or is over max.
static int options_number(const char *text, long max, long *value)
{
    if (*text == '\0')
        return -1;
    long v = 0;
    for (; *text; text++) {
        if (*text < '0' || *text > '9')
            return -1;
        v = v * 10 + (*text - '0');
        if (v > max)
            return -1;
    }
    *value = v;
    return 0;
}

// An unknown long option that begins more than one of ours is ambiguous:
// the error then lists them. Returns 0 when it begins none or one.
static int options_ambiguous(const char *word, char *error, size_t size)
{
    const char *name = word + 2;
    size_t len = strcspn(name, "=");
    if (len == 0)
        return 0;
    char list[160] = "";
    int found = 0;
    for (const options_row &r : options_table) {
        if (strncmp(r.name, name, len) != 0)
            continue;
        size_t used = strlen(list);
        snprintf(list + used, sizeof list - used, "%s--%s", found ? ", " : "", r.name);
        found++;
    }
    if (found < 2)
        return 0;
    snprintf(error, size, "Ambiguous option \"%s\" (%s).", options_quoted(word, (size_t)(name - word) + len),
             list);
    return 1;
}

// Checks an option's value into g. Returns 0, or -1 with the error line.
static int options_value(options_given *g, const options_row *row, int as_long, const char *value,
                         char *error, size_t size)
{
    const char *opt = options_written(row, as_long);
    long number = 0;
    switch (row->key) {
    case 'c':
        if (*value == '\0') {
            snprintf(error, size, "Bad configuration file \"\" for %s: a file name is needed.", opt);
            return -1;
        }
        g->config = value;
        g->config_long = as_long;
        return 0;
    case 'd':
        if (*value == '\0') {
            snprintf(error, size, "Bad drop file path \"\" for %s: a path is needed.", opt);
            return -1;
        }
        if (strlen(value) >= OD_PATH_SIZE) {
            snprintf(error, size, "Bad drop file path \"%s\" for %s: over %d characters.",
                     options_quoted(value), opt, OD_PATH_SIZE - 1);
            return -1;
        }
        g->dropfile = value;
        return 0;
    case 'n':
        if (text_casecmp(value, "auto") == 0) {
            g->node = OPTION_NODE_AUTO;
            return 0;
        }
        if (options_number(value, 65535, &number) != 0 || number < 1) {
            snprintf(error, size, "Bad node number \"%s\" for %s: 1 to 65535 or auto.", options_quoted(value),
                     opt);
            return -1;
        }
        g->node = (int32_t)number;
        return 0;
    case 's':
        if (options_number(value, INT_MAX, &number) != 0) {
            snprintf(error, size, "Bad socket descriptor \"%s\" for %s: 0 to %d.", options_quoted(value), opt,
                     INT_MAX);
            return -1;
        }
        g->socket = (int)number;
        return 0;
    case OPTION_CONNECT:
        if (*value == '\0') {
            snprintf(error, size, "Bad address \"\" for %s: HOST:PORT, [IPv6]:PORT or a path is needed.",
                     opt);
            return -1;
        }
        if (strlen(value) >= sizeof line_option_connect) {
            snprintf(error, size, "Bad address \"%s\" for %s: over %d characters.", options_quoted(value),
                     opt, (int)sizeof line_option_connect - 1);
            return -1;
        }
        g->connect = value;
        return 0;
    case OPTION_CONSOLE:
        g->console = 1;
        if (!value)
            return 0;
        if (value[0] == '\0' || strspn(value, "0123456789") != strlen(value)) {
            snprintf(error, size, "Bad node number \"%s\" for %s: not a number (1 to 65535).",
                     options_quoted(value), opt);
            return -1;
        }
        if (options_number(value, 65535, &number) != 0 || number < 1) {
            snprintf(error, size, "Bad node number \"%s\" for %s: 1 to 65535.", options_quoted(value), opt);
            return -1;
        }
        g->console_node = (int32_t)number;
        return 0;
    case OPTION_CHARSET:
        if (text_casecmp(value, "cp437") == 0)
            g->charset = LINE_CHARSET_CP437;
        else if (text_casecmp(value, "utf8") == 0 || text_casecmp(value, "utf-8") == 0)
            g->charset = LINE_CHARSET_UTF8;
        else if (text_casecmp(value, "auto") == 0)
            g->charset = LINE_CHARSET_AUTO;
        else {
            snprintf(error, size, "Bad character set \"%s\" for %s: cp437, utf8 or auto.",
                     options_quoted(value), opt);
            return -1;
        }
        return 0;
    }
    return 0;
}

// A bare argument: the first names the configuration file; later ones are
// passed over, as they always were, so that a BBS's older command line that
// adds its own words still starts the door.
static void options_bare(options_given *g, const char *word)
{
    if (!g->bare)
        g->bare = word;
}

// The row a long option's name (len bytes of name) stands for: the row of
// that whole name, else the one row whose name it begins; nullptr when none
// or more than one.
static const options_row *options_long(const char *name, size_t len)
{
    const options_row *start = nullptr;
    int starts = 0;
    for (const options_row &r : options_table) {
        if (strncmp(r.name, name, len) != 0)
            continue;
        if (r.name[len] == '\0')
            return &r;
        start = &r;
        starts++;
    }
    return starts == 1 ? start : nullptr;
}

// The row of a short letter; nullptr when none has it.
static const options_row *options_short(char letter)
{
    for (const options_row &r : options_table)
        if (r.key <= UCHAR_MAX && r.key == (unsigned char)letter)
            return &r;
    return nullptr;
}

// Takes an option and its value (nullptr none) into g. Returns 0, or -1 with
// the error line.
static int options_take_row(options_given *g, const options_row *row, int as_long, const char *value,
                            char *error, size_t size)
{
    switch (row->key) {
    case 'l':
        g->local = 1;
        return 0;
    case OPTION_TELNET:
        g->telnet = LINE_TELNET_ON;
        return 0;
    case OPTION_RAW:
        g->telnet = LINE_TELNET_OFF;
        return 0;
    case OPTION_LOCAL_CONSOLE:
        g->local_console = 1;
        return 0;
    case OPTION_CHECK:
        g->check = 1;
        return 0;
    case 'h':
        g->help = 1;
        return 0;
    case 'V':
        g->version = 1;
        return 0;
    }
    return options_value(g, row, as_long, value, error, size);
}

// Reads the long option word (argv[*at]) and the next word when it is its
// value, moving *at past what it took. Returns 0, or -1 with the error line.
static int options_read_long(options_given *g, int argc, char *argv[], int *at, char *error, size_t size)
{
    const char *word = argv[*at];
    const char *name = word + 2;
    size_t len = strcspn(name, "=");  // the name without its value, if it has one
    const options_row *row = options_long(name, len);
    if (!row) {
        if (!options_ambiguous(word, error, size))
            snprintf(error, size, "Unknown option \"%s\".", options_quoted(word, len ? len + 2 : SIZE_MAX));
        return -1;
    }
    const char *value = name[len] == '=' ? name + len + 1 : nullptr;
    if (value && row->arg == OPTIONS_NO_VALUE) {
        snprintf(error, size, "Option %s takes no value.", options_written(row, 1));
        return -1;
    }
    if (!value && row->arg == OPTIONS_VALUE) {
        if (*at + 1 >= argc) {
            snprintf(error, size, "Option %s needs a value.", options_written(row, 1));
            return -1;
        }
        value = argv[++*at];
    }
    // "--console 1" as well as "--console=1": a number in the next word is
    // the node. A word that looks like no file name ("abc", "3x") is meant as
    // the node too, and is told to be no number; one with a "." or a "/"
    // stays the configuration file's bare name.
    if (!value && row->key == OPTION_CONSOLE && *at + 1 < argc) {
        const char *next = argv[*at + 1];
        if (next[0] != '-' && next[0] != '\0' && strpbrk(next, "./") == nullptr)
            value = argv[++*at];
    }
    return options_take_row(g, row, 1, value, error, size);
}

// Reads a word of short letters (argv[*at]): each letter an option, the rest
// of the word or else the next word the value of the first that takes one,
// moving *at past what it took. Returns 0, or -1 with the error line.
static int options_read_short(options_given *g, int argc, char *argv[], int *at, char *error, size_t size)
{
    for (const char *p = argv[*at] + 1; *p; p++) {
        const options_row *row = options_short(*p);
        if (!row) {
            char letter[2] = {*p, '\0'};
            snprintf(error, size, "Unknown option \"-%s\".", options_quoted(letter));
            return -1;
        }
        if (row->arg != OPTIONS_VALUE) {
            if (options_take_row(g, row, 0, nullptr, error, size) != 0)
                return -1;
            continue;
        }
        const char *value = p[1] ? p + 1 : *at + 1 < argc ? argv[++*at] : nullptr;
        if (!value) {
            snprintf(error, size, "Option %s needs a value.", options_written(row, 0));
            return -1;
        }
        return options_take_row(g, row, 0, value, error, size);
    }
    return 0;
}

// Reads argv into g in order; returns 0, or -1 with the error line.
static int options_read(int argc, char *argv[], options_given *g, char *error, size_t size)
{
    int at = 1;
    for (; at < argc; at++) {
        const char *word = argv[at];
        if (strcmp(word, "--") == 0) {
            at++;
            break;
        }
        // "-" alone is bare, as a word with no "-" before it.
        int rc = 0;
        if (word[0] != '-' || word[1] == '\0')
            options_bare(g, word);
        else if (word[1] == '-')
            rc = options_read_long(g, argc, argv, &at, error, size);
        else
            rc = options_read_short(g, argc, argv, &at, error, size);
        if (rc != 0)
            return -1;
    }
    // What follows "--" is bare, whatever it looks like.
    for (; at < argc; at++)
        options_bare(g, argv[at]);
    if (g->bare && g->config) {
        char first[72];
        snprintf(first, sizeof first, "%s", options_quoted(g->bare));
        snprintf(error, size, "Two configuration files: \"%s\" and %s \"%s\".", first,
                 options_written(options_row_of('c'), g->config_long), options_quoted(g->config));
        return -1;
    }
    return 0;
}

options_result options_parse(int argc, char *argv[], char *error, size_t size)
{
    options_given g = {};
    g.node = -1;
    g.socket = -1;
    g.telnet = LINE_TELNET_AUTO;
    g.charset = LINE_CHARSET_DEFAULT;
    g.console_node = -1;
    if (size > 0)
        error[0] = '\0';
    if (options_read(argc, argv, &g, error, size) != 0)
        return OPTIONS_BAD;
    if (g.help)
        return OPTIONS_HELP;
    if (g.version)
        return OPTIONS_VERSION;
    if (g.check)
        option_check = 1;
    if (g.console && !g.check) {
        od_control.od_config_filename = g.config ? g.config : g.bare ? g.bare : OPTIONS_DEFAULT_CONFIG;
        option_console_node = g.console_node > 0 ? g.console_node : g.node > 0 ? g.node : 0;
        return OPTIONS_CONSOLE;
    }

    od_control.od_config_filename = g.config ? g.config : g.bare ? g.bare : OPTIONS_DEFAULT_CONFIG;
    config_file_named = g.config || g.bare;
    snprintf(option_dropfile, sizeof option_dropfile, "%s", g.dropfile ? g.dropfile : "");
    option_node = g.node;
    if (g.local)
        od_control.od_force_local = 1;
    line_option_socket = g.socket;
    snprintf(line_option_connect, sizeof line_option_connect, "%s", g.connect ? g.connect : "");
    line_option_telnet = g.telnet;
    line_option_charset = g.charset;
    line_option_local_console = g.local_console;
    return g.check ? OPTIONS_CHECK : OPTIONS_RUN;
}

void options_usage(FILE *to)
{
    fputs("Usage: ostrel [OPTION]... [CONFIG]\n"
          "A BBS door for one caller on one node: searches of the board list REGLIST.TXT.\n\n",
          to);
    for (const options_row &r : options_table) {
        char left[OPTIONS_HELP_COLUMN + 16];
        int n;
        if (r.key <= UCHAR_MAX)
            n = snprintf(left, sizeof left, "  -%c, --%s%s%s", r.key, r.name, r.value ? " " : "",
                         r.value ? r.value : "");
        else
            n = snprintf(left, sizeof left, "      --%s%s%s", r.name, r.value ? " " : "",
                         r.value ? r.value : "");
        fprintf(to, "%-*s", OPTIONS_HELP_COLUMN, left);
        if (n >= OPTIONS_HELP_COLUMN)
            fprintf(to, "\n%*s", OPTIONS_HELP_COLUMN, "");
        for (const char *h = r.help; *h; h++) {
            fputc(*h, to);
            if (*h == '\n')
                fprintf(to, "%*s", OPTIONS_HELP_COLUMN, "");
        }
        fputc('\n', to);
    }
    fputs("\nExit status: 10 the caller quit (or REGLIST.TXT is missing), 1 the caller\n"
          "hung up, 2 the sysop hung up, 3 time ran out, 4 idle too long, 5 sent back\n"
          "to the BBS, 0 the door could not start (the reason on standard error).\n",
          to);
}

void options_version(FILE *to)
{
    fprintf(to, "Ostrel %s\n", OSTREL_VERSION);
}

options_result options_take(int argc, char *argv[])
{
    char error[OPTIONS_ERROR_SIZE];
    options_result r = options_parse(argc, argv, error, sizeof error);
    switch (r) {
    case OPTIONS_RUN:
    case OPTIONS_CONSOLE:
    case OPTIONS_CHECK:
        return r;
    case OPTIONS_HELP:
        options_usage(stdout);
        fflush(stdout);
        break;
    case OPTIONS_VERSION:
        options_version(stdout);
        fflush(stdout);
        break;
    case OPTIONS_BAD:
        // As session start's critical errors: the line, a blank line, status 0.
        // The usage goes only to a log: where standard error is the caller's
        // line (a socket, the BBS's terminal) the caller reads the one line.
        fprintf(stderr, "Critical Error [Ostrel]: %s\n\n", error);
        if (sysop_stderr_is_log())
            options_usage(stderr);
        fflush(stderr);
        break;
    }
    os_end_process(0);
}
