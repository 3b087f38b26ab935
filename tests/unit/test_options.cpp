// The command line: one table of argument lists and what each stores or the
// error line it gives (a bad one stores nothing), the usage on one screen
// naming every option, the version, and the way --help, --version and a bad
// command line end the door.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "door/options.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "session/dropfile/discovery.h"
#include "session/dropfile/start.h"
#include "session/od_control.h"

namespace
{

// What a good command line stores.
struct stored {
    const char *config = "OSTREL.CFG";
    const char *dropfile = "";
    int node = -1;
    int local = 0;
    int socket = -1;
    const char *connect = "";
    int telnet = LINE_TELNET_AUTO;
    int charset = LINE_CHARSET_DEFAULT;  // none given: the Charset keyword decides
    int local_console = 0;
};

struct row {
    std::vector<std::string> args;  // after the program's name
    options_result result;
    const char *error;  // the error line of OPTIONS_BAD
    stored want;
};

const std::string path_119 = "/" + std::string(118, 'd');
const std::string path_120 = "/" + std::string(119, 'd');
const std::string addr_256(256, 'a');

// Values no command line stores, so that a row that must store nothing shows
// it did not.
void untouch()
{
    od_control.od_config_filename = "untouched";
    snprintf(option_dropfile, sizeof option_dropfile, "untouched");
    option_node = 4242;
    od_control.od_force_local = 0;
    line_option_socket = 4242;
    snprintf(line_option_connect, sizeof line_option_connect, "untouched");
    line_option_telnet = 42;
    line_option_charset = 42;
    line_option_local_console = 42;
}

// The words stay until the next parse, as argv stays for the process: the
// configuration file's name points into them.
std::vector<std::string> words;

options_result parse(const std::vector<std::string> &args, std::string *error)
{
    words = {"ostrel"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char buf[OPTIONS_ERROR_SIZE];
    memset(buf, 'x', sizeof buf);
    options_result r = options_parse((int)words.size(), argv.data(), buf, sizeof buf);
    *error = buf;
    return r;
}

std::string shown(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += " [" + a + "]";
    return s;
}

TEST(Options, TableOfCommandLines)
{
    // clang-format off
    const row rows[] = {
        // What a BBS or a sysop types.
        {{}, OPTIONS_RUN, "", {}},
        {{"NODE2.CFG"}, OPTIONS_RUN, "", {.config = "NODE2.CFG"}},
        {{"-c", "/etc/ostrel/A.CFG"}, OPTIONS_RUN, "", {.config = "/etc/ostrel/A.CFG"}},
        {{"--config=A.CFG"}, OPTIONS_RUN, "", {.config = "A.CFG"}},
        {{"-d", "/srv/bbs/node3", "-n", "3"}, OPTIONS_RUN, "", {.dropfile = "/srv/bbs/node3", .node = 3}},
        {{"--dropfile", "door32.sys", "--node=65535"}, OPTIONS_RUN, "", {.dropfile = "door32.sys", .node = 65535}},
        {{"-n", "007"}, OPTIONS_RUN, "", {.node = 7}},
        // The lowest free node, in any case; the last -n counts.
        {{"-n", "auto"}, OPTIONS_RUN, "", {.node = OPTION_NODE_AUTO}},
        {{"--node=AUTO", "-d", "guest"}, OPTIONS_RUN, "", {.dropfile = "guest", .node = OPTION_NODE_AUTO}},
        {{"-n", "auto", "-n", "3"}, OPTIONS_RUN, "", {.node = 3}},
        {{"-d", path_119}, OPTIONS_RUN, "", {.dropfile = path_119.c_str()}},
        {{"-l"}, OPTIONS_RUN, "", {.local = 1}},
        {{"-ln1"}, OPTIONS_RUN, "", {.node = 1, .local = 1}},
        {{"--drop", "/srv", "--no", "2"}, OPTIONS_RUN, "", {.dropfile = "/srv", .node = 2}},  // unique starts
        {{"--local"}, OPTIONS_RUN, "", {.local = 1}},  // a whole name that begins another
        {{"-s", "7", "--local-console"}, OPTIONS_RUN, "", {.socket = 7, .local_console = 1}},
        {{"-s", "0"}, OPTIONS_RUN, "", {.socket = 0}},
        {{"--socket=2147483647"}, OPTIONS_RUN, "", {.socket = 2147483647, .telnet = LINE_TELNET_AUTO}},
        {{"--connect", "127.0.0.1:2323"}, OPTIONS_RUN, "", {.connect = "127.0.0.1:2323"}},
        {{"--connect=[::1]:23"}, OPTIONS_RUN, "", {.connect = "[::1]:23"}},
        {{"--connect", "/run/bbs/node1.sock"}, OPTIONS_RUN, "", {.connect = "/run/bbs/node1.sock"}},
        {{"--connect", addr_256.substr(1)}, OPTIONS_RUN, "", {.connect = addr_256.c_str() + 1}},
        // The last of --telnet and --raw decides.
        {{"--telnet"}, OPTIONS_RUN, "", {.telnet = LINE_TELNET_ON}},
        {{"--telnet", "--raw"}, OPTIONS_RUN, "", {.telnet = LINE_TELNET_OFF}},
        {{"--raw", "-s", "5", "--telnet"}, OPTIONS_RUN, "", {.socket = 5, .telnet = LINE_TELNET_ON}},
        {{"--charset", "utf8"}, OPTIONS_RUN, "", {.charset = LINE_CHARSET_UTF8}},
        {{"--charset=UTF-8"}, OPTIONS_RUN, "", {.charset = LINE_CHARSET_UTF8}},
        {{"--charset", "CP437"}, OPTIONS_RUN, "", {.charset = LINE_CHARSET_CP437}},
        {{"--charset", "cp437", "--charset", "auto"}, OPTIONS_RUN, "", {.charset = LINE_CHARSET_AUTO}},
        // The bare configuration file before, between or after the options,
        // and after "--" whatever it looks like.
        {{"NODE.CFG", "-n", "4"}, OPTIONS_RUN, "", {.config = "NODE.CFG", .node = 4}},
        {{"-n", "4", "NODE.CFG", "-l"}, OPTIONS_RUN, "", {.config = "NODE.CFG", .node = 4, .local = 1}},
        {{"-n", "4", "--", "-odd.cfg"}, OPTIONS_RUN, "", {.config = "-odd.cfg", .node = 4}},
        // Bare arguments after the first are passed over, as they always were.
        {{"A.CFG", "EXTRA", "-n", "2"}, OPTIONS_RUN, "", {.config = "A.CFG", .node = 2}},
        {{"A.CFG", "--", "EXTRA", "-x"}, OPTIONS_RUN, "", {.config = "A.CFG"}},
        // "-" alone is a bare word; a value is the next word whatever it
        // looks like, "--" too; a long name's unique start takes a value.
        {{"-"}, OPTIONS_RUN, "", {.config = "-"}},
        {{"-c", "-x.cfg"}, OPTIONS_RUN, "", {.config = "-x.cfg"}},
        {{"-d", "--", "-n", "2"}, OPTIONS_RUN, "", {.dropfile = "--", .node = 2}},
        {{"-cA.CFG", "-ls3"}, OPTIONS_RUN, "", {.config = "A.CFG", .local = 1, .socket = 3}},
        {{"--conf=B.CFG", "--sock", "4", "--t"}, OPTIONS_RUN, "", {.config = "B.CFG", .socket = 4, .telnet = LINE_TELNET_ON}},
        // --check stores what a session would, and says so.
        {{"--check", "-c", "A.CFG", "-d", "/srv/bbs/node3", "-n", "3"}, OPTIONS_CHECK, "",
         {.config = "A.CFG", .dropfile = "/srv/bbs/node3", .node = 3}},
        // Help and version store nothing; help wins.
        {{"-h"}, OPTIONS_HELP, "", {}},
        {{"--version", "--help"}, OPTIONS_HELP, "", {}},
        {{"-V", "-n", "3"}, OPTIONS_VERSION, "", {}},
        {{"--vers"}, OPTIONS_VERSION, "", {}},
        // Bad values.
        {{"-n", "0"}, OPTIONS_BAD, "Bad node number \"0\" for -n: 1 to 65535 or auto.", {}},
        {{"--node", "70000"}, OPTIONS_BAD, "Bad node number \"70000\" for --node: 1 to 65535 or auto.", {}},
        {{"-n", "x"}, OPTIONS_BAD, "Bad node number \"x\" for -n: 1 to 65535 or auto.", {}},
        {{"-n", "automatic"}, OPTIONS_BAD, "Bad node number \"automatic\" for -n: 1 to 65535 or auto.", {}},
        {{"--node=+3"}, OPTIONS_BAD, "Bad node number \"+3\" for --node: 1 to 65535 or auto.", {}},
        {{"-n", "99999999999999999999999"}, OPTIONS_BAD,
         "Bad node number \"99999999999999999999999\" for -n: 1 to 65535 or auto.", {}},
        {{"-s", "-1"}, OPTIONS_BAD, "Bad socket descriptor \"-1\" for -s: 0 to 2147483647.", {}},
        {{"--socket", "2147483648"}, OPTIONS_BAD,
         "Bad socket descriptor \"2147483648\" for --socket: 0 to 2147483647.", {}},
        {{"--charset", "latin1"}, OPTIONS_BAD, "Bad character set \"latin1\" for --charset: cp437, utf8 or auto.", {}},
        {{"-d", path_120}, OPTIONS_BAD,
         "Bad drop file path \"/ddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd...\" for -d: "
         "over 119 characters.", {}},
        {{"--dropfile="}, OPTIONS_BAD, "Bad drop file path \"\" for --dropfile: a path is needed.", {}},
        {{"-c", ""}, OPTIONS_BAD, "Bad configuration file \"\" for -c: a file name is needed.", {}},
        {{"--connect", addr_256}, OPTIONS_BAD,
         "Bad address \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" for --connect: "
         "over 255 characters.", {}},
        {{"--connect", ""}, OPTIONS_BAD,
         "Bad address \"\" for --connect: HOST:PORT, [IPv6]:PORT or a path is needed.", {}},
        // Unknown options, missing and unwanted values.
        {{"-x"}, OPTIONS_BAD, "Unknown option \"-x\".", {}},
        {{"--local", "-lx"}, OPTIONS_BAD, "Unknown option \"-x\".", {}},
        {{"--bogus=1"}, OPTIONS_BAD, "Unknown option \"--bogus\".", {}},
        {{"--=x"}, OPTIONS_BAD, "Unknown option \"--=x\".", {}},
        {{"--\x1b[2J"}, OPTIONS_BAD, "Unknown option \"--?[2J\".", {}},
        {{"--c", "A.CFG"}, OPTIONS_BAD, "Ambiguous option \"--c\" (--config, --connect, --charset, --console, --check).", {}},
        {{"--loc"}, OPTIONS_BAD, "Ambiguous option \"--loc\" (--local, --local-console).", {}},
        {{"-n"}, OPTIONS_BAD, "Option -n needs a value.", {}},
        {{"-l", "--dropfile"}, OPTIONS_BAD, "Option --dropfile needs a value.", {}},
        {{"--charset"}, OPTIONS_BAD, "Option --charset needs a value.", {}},
        {{"--local=yes"}, OPTIONS_BAD, "Option --local takes no value.", {}},
        {{"--raw=1"}, OPTIONS_BAD, "Option --raw takes no value.", {}},
        {{"-ln"}, OPTIONS_BAD, "Option -n needs a value.", {}},
        {{"-l-"}, OPTIONS_BAD, "Unknown option \"--\".", {}},
        {{"-:"}, OPTIONS_BAD, "Unknown option \"-:\".", {}},
        {{"--=", "-l"}, OPTIONS_BAD, "Unknown option \"--=\".", {}},
        {{"--he=1"}, OPTIONS_BAD, "Option --help takes no value.", {}},
        // Two names for the configuration file.
        {{"A.CFG", "-c", "B.CFG"}, OPTIONS_BAD, "Two configuration files: \"A.CFG\" and -c \"B.CFG\".", {}},
        {{"--config", "B.CFG", "A.CFG"}, OPTIONS_BAD,
         "Two configuration files: \"A.CFG\" and --config \"B.CFG\".", {}},
        // A good option before a bad one is not stored either.
        {{"-n", "5", "-d", "/srv/bbs", "-s", "x"}, OPTIONS_BAD,
         "Bad socket descriptor \"x\" for -s: 0 to 2147483647.", {}},
    };
    // clang-format on
    for (const row &r : rows) {
        SCOPED_TRACE(shown(r.args));
        untouch();
        std::string error;
        EXPECT_EQ(parse(r.args, &error), r.result);
        EXPECT_EQ(error, r.error);
        if (r.result != OPTIONS_RUN && r.result != OPTIONS_CHECK) {
            EXPECT_STREQ(od_control.od_config_filename, "untouched");
            EXPECT_STREQ(option_dropfile, "untouched");
            EXPECT_EQ(option_node, 4242);
            EXPECT_EQ(od_control.od_force_local, 0);
            EXPECT_EQ(line_option_socket, 4242);
            EXPECT_STREQ(line_option_connect, "untouched");
            EXPECT_EQ(line_option_telnet, 42);
            EXPECT_EQ(line_option_charset, 42);
            EXPECT_EQ(line_option_local_console, 42);
            continue;
        }
        EXPECT_STREQ(od_control.od_config_filename, r.want.config);
        EXPECT_STREQ(option_dropfile, r.want.dropfile);
        EXPECT_EQ(option_node, r.want.node);
        EXPECT_EQ(od_control.od_force_local, r.want.local);
        EXPECT_EQ(line_option_socket, r.want.socket);
        EXPECT_STREQ(line_option_connect, r.want.connect);
        EXPECT_EQ(line_option_telnet, r.want.telnet);
        EXPECT_EQ(line_option_charset, r.want.charset);
        EXPECT_EQ(line_option_local_console, r.want.local_console);
    }
}

// --console asks for the console client: its node (the value, the next word
// when it is a number, else -n's; 0 for the list) and the configuration file
// that names the console directory. A bad node stores nothing.
TEST(Options, ConsoleAndItsNode)
{
    struct {
        std::vector<std::string> args;
        options_result result;
        const char *error;
        int node;
        const char *config;
    } rows[] = {
        {{"--console"}, OPTIONS_CONSOLE, "", 0, "OSTREL.CFG"},
        {{"--console", "1"}, OPTIONS_CONSOLE, "", 1, "OSTREL.CFG"},
        {{"--console=7"}, OPTIONS_CONSOLE, "", 7, "OSTREL.CFG"},
        {{"--console", "3", "A.CFG"}, OPTIONS_CONSOLE, "", 3, "A.CFG"},
        {{"--console", "A.CFG"}, OPTIONS_CONSOLE, "", 0, "A.CFG"},
        {{"--console", "-n", "4"}, OPTIONS_CONSOLE, "", 4, "OSTREL.CFG"},
        {{"--console", "-n", "auto"}, OPTIONS_CONSOLE, "", 0, "OSTREL.CFG"},  // no node of its own: the list
        {{"-c", "B.CFG", "--console", "2"}, OPTIONS_CONSOLE, "", 2, "B.CFG"},
        {{"--console", "2", "--help"}, OPTIONS_HELP, "", -1, "untouched"},
        {{"--console=0"}, OPTIONS_BAD, "Bad node number \"0\" for --console: 1 to 65535.", -1, "untouched"},
        {{"--console", "65536"},
         OPTIONS_BAD,
         "Bad node number \"65536\" for --console: 1 to 65535.",
         -1,
         "untouched"},
        {{"--console=x"},
         OPTIONS_BAD,
         "Bad node number \"x\" for --console: not a number (1 to 65535).",
         -1,
         "untouched"},
        // A word after --console with no "." or "/" is meant as its node.
        {{"--console", "abc"},
         OPTIONS_BAD,
         "Bad node number \"abc\" for --console: not a number (1 to 65535).",
         -1,
         "untouched"},
        {{"-c", "A.CFG", "--console", "3x"},
         OPTIONS_BAD,
         "Bad node number \"3x\" for --console: not a number (1 to 65535).",
         -1,
         "untouched"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(shown(r.args));
        untouch();
        option_console_node = -1;
        std::string error;
        EXPECT_EQ(parse(r.args, &error), r.result);
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(option_console_node, r.node);
        EXPECT_STREQ(od_control.od_config_filename, r.config);
        EXPECT_EQ(option_node, 4242) << "no session's node is stored";
    }
}

// A command line read twice in a row reads the same, and --local given once
// is not undone by a later line without it (LocalMode may set it too).
TEST(Options, ReadAgainReadsAfresh)
{
    std::string error;
    untouch();
    ASSERT_EQ(parse({"-l", "-n", "9", "A.CFG"}, &error), OPTIONS_RUN);
    ASSERT_EQ(parse({"-n", "9", "A.CFG"}, &error), OPTIONS_RUN);
    EXPECT_EQ(option_node, 9);
    EXPECT_STREQ(od_control.od_config_filename, "A.CFG");
    EXPECT_EQ(od_control.od_force_local, 1);
    ASSERT_EQ(parse({}, &error), OPTIONS_RUN);
    EXPECT_EQ(option_node, -1);
    EXPECT_STREQ(od_control.od_config_filename, "OSTREL.CFG");
}

std::string printed(void (*print)(FILE *))
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    print(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

TEST(Options, UsageNamesEveryOptionOnOneScreen)
{
    std::string usage = printed(options_usage);
    for (const char *opt :
         {"-c, --config FILE", "-d, --dropfile PATH", "-n, --node N", "-l, --local", "-s, --socket FD",
          "  --connect ADDR", "  --telnet", "  --raw", "  --charset SET", "  --local-console",
          "  --console [N]", "  --check", "-h, --help", "-V, --version", "[CONFIG]"})
        EXPECT_NE(usage.find(opt), std::string::npos) << opt << "\n" << usage;
    // 24 rows of 80 columns, with no tab or trailing blank to shift it.
    int lines = 0;
    size_t at = 0;
    for (size_t nl; (nl = usage.find('\n', at)) != std::string::npos; at = nl + 1, lines++) {
        std::string line = usage.substr(at, nl - at);
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
        if (!line.empty()) {
            EXPECT_NE(line.back(), ' ') << "[" << line << "]";
        }
    }
    EXPECT_EQ(at, usage.size()) << "the usage ends with a line end";
    EXPECT_LE(lines, 24) << usage;
}

TEST(Options, VersionComesFromTheBuild)
{
    EXPECT_EQ(printed(options_version), std::string("Ostrel ") + OSTREL_VERSION + "\n");
    EXPECT_STREQ(OSTREL_VERSION, "1.00");
}

// options_take: --help and --version on standard output, a bad command line
// as a critical error and the usage on standard error; each ends the process
// with status 0, and a good one returns.
struct end_of_process {
    int code;
};
void throw_end(int code)
{
    throw end_of_process{code};
}

TEST(Options, TakeEndsTheDoorForHelpVersionAndABadLine)
{
    const std::string usage = printed(options_usage);
    const std::string version = printed(options_version);
    struct {
        std::vector<std::string> args;
        std::string out, err;
        bool ends;
    } cases[] = {
        {{"--help"}, usage, "", true},
        {{"-V"}, version, "", true},
        {{"-n", "0"},
         "",
         "Critical Error [Ostrel]: Bad node number \"0\" for -n: 1 to 65535 or auto.\n\n" + usage,
         true},
        {{"-n", "3"}, "", "", false},
        {{"--console"}, "", "", false},
    };
    os_end_process_hook = throw_end;
    for (auto &c : cases) {
        SCOPED_TRACE(shown(c.args));
        char out_path[] = "/tmp/options-out-XXXXXX", err_path[] = "/tmp/options-err-XXXXXX";
        int out_fd = mkstemp(out_path), err_fd = mkstemp(err_path);
        ASSERT_GE(out_fd, 0);
        ASSERT_GE(err_fd, 0);
        fflush(stdout);
        fflush(stderr);
        int saved_out = dup(1), saved_err = dup(2);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        std::vector<std::string> words = {"ostrel"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int code = -1;
        try {
            options_take((int)words.size(), argv.data());
        } catch (end_of_process &e) {
            code = e.code;
        }
        fflush(stdout);
        fflush(stderr);
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
        char buf[4096];
        ssize_t n = pread(out_fd, buf, sizeof buf, 0);
        std::string out(buf, n > 0 ? (size_t)n : 0);
        n = pread(err_fd, buf, sizeof buf, 0);
        std::string err(buf, n > 0 ? (size_t)n : 0);
        close(out_fd);
        close(err_fd);
        unlink(out_path);
        unlink(err_path);
        EXPECT_EQ(code, c.ends ? 0 : -1);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
    os_end_process_hook = nullptr;
}

}  // namespace
