// The door's command line. One table holds every option: getopt_long's
// long options and short letters are built from it, and so is the usage. A
// command line is read whole and checked before anything is stored, so a bad
// one changes nothing; the first word at fault is the one named.
#include "door/options.h"

#include <getopt.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/line/sysop_note.h"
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

struct options_row {
    const char *name;   // the long name, without "--"
    int key;            // the short letter, or an OPTION_ key for a long name alone
    int arg;            // no_argument, required_argument or optional_argument
    const char *value;  // the value's name in the usage; nullptr when it takes none
    const char *help;   // the usage's text; a line feed goes on in the next line
};

// clang-format off
static const options_row options_table[] = {
    {"config",   'c',            required_argument, "FILE",
     "the configuration file, also a bare CONFIG\n(default OSTREL.CFG in the current directory)"},
    {"dropfile", 'd',            required_argument, "PATH",
     "the drop file, or the directory that holds it\n(in place of BBSDir)"},
    {"node",     'n',            required_argument, "N",
     "the node, 1 to 65535 or auto (over TASK and Node)"},
    {"local",    'l',            no_argument,       nullptr,
     "a local session for the sysop: no drop file"},
    {"socket",   's',            required_argument, "FD",
     "the caller's connection, an open socket descriptor"},
    {"connect",  OPTION_CONNECT, required_argument, "ADDR",
     "connect back to HOST:PORT, [IPv6]:PORT or a UNIX path"},
    {"telnet",   OPTION_TELNET,  no_argument,       nullptr,
     "telnet on the line (the default on a given socket)"},
    {"raw",      OPTION_RAW,     no_argument,       nullptr,
     "no telnet on the line (the default for --connect)"},
    {"charset",  OPTION_CHARSET, required_argument, "SET",
     "the caller's characters: cp437, utf8 or auto (default)"},
    {"local-console", OPTION_LOCAL_CONSOLE, no_argument, nullptr,
     "the sysop's console on this terminal on a socket line"},
    {"console",  OPTION_CONSOLE, optional_argument, "[N]",
     "node N's console in this terminal, Ctrl-] detaches;\nwithout N, the list of the running nodes"},
    {"check",    OPTION_CHECK,   no_argument,       nullptr,
     "test the setup a session with these options finds"},
    {"help",     'h',            no_argument,       nullptr,
     "this text"},
    {"version",  'V',            no_argument,       nullptr,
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
        if (strcasecmp(value, "auto") == 0) {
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
        if (strcasecmp(value, "cp437") == 0)
            g->charset = LINE_CHARSET_CP437;
        else if (strcasecmp(value, "utf8") == 0 || strcasecmp(value, "utf-8") == 0)
            g->charset = LINE_CHARSET_UTF8;
        else if (strcasecmp(value, "auto") == 0)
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

// Reads argv into g; returns 0, or -1 with the error line.
static int options_read(int argc, char *argv[], options_given *g, char *error, size_t size)
{
    option longs[OPTIONS_COUNT + 1] = {};
    // "-": bare arguments come back in their places (as key 1), whatever
    // POSIXLY_CORRECT says; ":": a missing value is told apart from an
    // unknown option.
    char shorts[3 + 2 * OPTIONS_COUNT + 1] = "-:";
    size_t s = 2;
    for (size_t i = 0; i < OPTIONS_COUNT; i++) {
        const options_row &r = options_table[i];
        longs[i] = {r.name, r.arg, nullptr, r.key};
        if (r.key <= UCHAR_MAX) {
            shorts[s++] = (char)r.key;
            if (r.arg == required_argument)
                shorts[s++] = ':';
        }
    }
    shorts[s] = '\0';

    opterr = 0;  // getopt's own messages stay off: the error line is ours
    optind = 0;  // 0, not 1: GNU getopt then starts afresh, its own state too
    for (;;) {
        int longindex = -1;
        int c = getopt_long(argc, argv, shorts, longs, &longindex);
        if (c == -1)
            break;
        const char *word = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
        int word_long = strncmp(word, "--", 2) == 0;
        if (c == 1) {
            options_bare(g, optarg);
            continue;
        }
        if (c == ':') {
            const options_row *row = options_row_of(optopt);
            snprintf(error, size, "Option %s needs a value.",
                     row ? options_written(row, word_long) : options_quoted(word));
            return -1;
        }
        if (c == '?') {
            const options_row *row = optopt ? options_row_of(optopt) : nullptr;
            if (optopt && !row) {
                char letter[2] = {(char)optopt, '\0'};
                snprintf(error, size, "Unknown option \"-%s\".", options_quoted(letter));
            } else if (row)
                snprintf(error, size, "Option %s takes no value.", options_written(row, 1));
            else if (!options_ambiguous(word, error, size)) {
                size_t name = strcspn(word + 2, "=");  // the name without its value, if it has one
                snprintf(error, size, "Unknown option \"%s\".",
                         options_quoted(word, name ? name + 2 : SIZE_MAX));
            }
            return -1;
        }
        const options_row *row = options_row_of(c);
        if (!row)
            continue;
        int as_long = longindex >= 0;
        switch (c) {
        case 'l':
            g->local = 1;
            break;
        case OPTION_TELNET:
            g->telnet = LINE_TELNET_ON;
            break;
        case OPTION_RAW:
            g->telnet = LINE_TELNET_OFF;
            break;
        case OPTION_LOCAL_CONSOLE:
            g->local_console = 1;
            break;
        case OPTION_CHECK:
            g->check = 1;
            break;
        case 'h':
            g->help = 1;
            break;
        case 'V':
            g->version = 1;
            break;
        case OPTION_CONSOLE:
            // "--console 1" as well as "--console=1": a number in the next
            // word is the node (getopt gives an optional value only after "=").
            // A word that looks like no file name ("abc", "3x") is meant as
            // the node too, and is told to be no number; one with a "." or a
            // "/" stays the configuration file's bare name.
            if (!optarg && optind < argc && argv[optind][0] != '-' && argv[optind][0] != '\0' &&
                strpbrk(argv[optind], "./") == nullptr)
                optarg = argv[optind++];
            if (options_value(g, row, as_long, optarg, error, size) != 0)
                return -1;
            break;
        default:
            if (options_value(g, row, as_long, optarg, error, size) != 0)
                return -1;
            break;
        }
    }
    // What follows "--" is bare, whatever it looks like.
    for (int i = optind; i < argc; i++)
        options_bare(g, argv[i]);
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
