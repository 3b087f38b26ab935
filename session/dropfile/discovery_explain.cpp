// Why discovery found no drop file, or why the one it found could not be
// read, in words for the sysop: the directories in the order the search
// takes them and what named each, the names it looked for, and every
// candidate that is there but was passed over (not a regular file, not
// readable, a path too long to hold). It looks again rather than asking the
// search to keep notes, so the search stays as it is; it opens nothing for
// writing. Where the lines go is the caller's affair.
#include "session/dropfile/discovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/files.h"
#include "platform/os/text.h"

const char *discovery_format_name(uint8_t index)
{
    switch (index) {
    case DROP_OWN_DORINFO:
    case DROP_DORINFO1:
        return "DORINFOx.DEF";
    case DROP_FILE_COUNT:
    case DROP_NONE:
        return "none";
    default:
        return drop_file_names[index];
    }
}

// An errno as the middle of a sentence reads it: lower case.
static const char *explain_reason(int err)
{
    static char text[128];
    snprintf(text, sizeof text, "%s", strerror(err));
    if (text[0] >= 'A' && text[0] <= 'Z')
        text[0] = (char)(text[0] - 'A' + 'a');
    return text;
}

// A directory of the search as the sysop finds it: absolute, native.
static void explain_dir(const char *given, char *out, size_t size)
{
    char native[OD_PATH_SIZE * 2];
    snprintf(native, sizeof native, "%s", given);
    files_native_path(native);
    size_t n = strlen(native);
    while (n > 1 && native[n - 1] == '/')
        native[--n] = '\0';
    char cwd[2048] = "";
    if (native[0] == '/' || files_current_dir(cwd, sizeof cwd) != 0)
        snprintf(out, size, "%s", native);
    else if (strcmp(native, ".") == 0 || native[0] == '\0')
        snprintf(out, size, "%s", cwd);
    else
        snprintf(out, size, "%s/%s", cwd, strncmp(native, "./", 2) == 0 ? native + 2 : native);
}

// The walk of a directory for the candidates the search passed over.
struct passed_over {
    const char *given, *shown;
    void (*say)(const char *line);
    int said;
};

// One entry of that walk: said when it is named like a candidate (any case)
// and the search passed it over. Never ends the walk (0).
static int explain_entry(const char *name, const void *ctx)
{
    passed_over *w = (passed_over *)ctx;
    int candidate = 0;
    for (int i = 0; i < DROP_FILE_COUNT && !candidate; i++)
        candidate = text_casecmp(name, drop_file_names[i]) == 0;
    if (!candidate)
        return 0;
    char path[4096], line[4096 + 256];
    int n = snprintf(path, sizeof path, "%s/%s", w->shown, name);
    if (n < 0 || (size_t)n >= sizeof path)
        return 0;
    int kind = files_kind(path);
    if (kind == FILES_KIND_NONE)
        snprintf(line, sizeof line, "%s is there but cannot be looked at (%s)", path, explain_reason(errno));
    else if (kind != FILES_KIND_REGULAR)
        snprintf(line, sizeof line, "%s is there but is not a regular file", path);
    else if (!files_readable(path))
        snprintf(line, sizeof line, "%s is there but cannot be read (%s)", path, explain_reason(errno));
    else if (!makepath(w->given, name)[0] || strlen(path) >= OD_PATH_SIZE)
        snprintf(line, sizeof line, "%s is there but its path is over %d characters", path, OD_PATH_SIZE - 1);
    else
        return 0;
    w->say(line);
    w->said++;
    return 0;
}

// Says, for each entry of dir named like a candidate (any case), why the
// search passed it over, if it did; returns how many it said.
static int explain_passed_over(const char *given, const char *shown, void (*say)(const char *line))
{
    passed_over w = {given, shown, say, 0};
    files_any_entry(shown, explain_entry, &w);
    return w.said;
}

void discovery_explain_none(void (*say)(const char *line))
{
    char line[4096];
    size_t at = 0;
    auto add = [&](const char *format, auto... args) {
        if (at < sizeof line)
            at += (size_t)snprintf(line + at, sizeof line - at, format, args...);
    };
    add("no drop file for node %u: looked for ", (unsigned)od_control.od_node);
    for (int i = 0; i < DROP_FILE_COUNT; i++) {
        if (i == DROP_DORINFO1 && text_casecmp(drop_file_names[0], drop_file_names[1]) == 0)
            continue;
        add("%s%s", i ? ", " : "", drop_file_names[i]);
    }
    add("%s", " (any case) in, in order:");

    const char *given = discovery_given_path();
    char note[4096 + 128] = "";
    if (given[0] != '\0') {
        char shown[2048];
        explain_dir(given, shown, sizeof shown);
        if (files_kind(shown) == FILES_KIND_REGULAR) {
            if (!files_readable(shown))
                snprintf(note, sizeof note, "%s cannot be read (%s)", shown, explain_reason(errno));
            else
                snprintf(note, sizeof note, "%s is named like no drop file, so it is passed over", shown);
        }
    }

    const char *dirs[DISCOVERY_DIRS_MAX], *sources[DISCOVERY_DIRS_MAX];
    int n = discovery_dirs(dirs, sources);
    char shown[DISCOVERY_DIRS_MAX][2048];
    for (int d = 0; d < n; d++) {
        explain_dir(dirs[d], shown[d], sizeof shown[d]);
        const char *state = "";
        int kind = files_kind(shown[d]);
        if (kind == FILES_KIND_NONE)
            state = errno == ENOENT ? ": not there" : errno == EACCES ? ": permission denied" : ": unusable";
        else if (kind != FILES_KIND_DIR)
            state = ": not a directory";
        add("%s %s (%s%s)", d ? "," : "", shown[d], sources[d], state);
    }
    say(line);
    if (note[0])
        say(note);
    for (int d = 0; d < n; d++)
        explain_passed_over(dirs[d], shown[d], say);
}

void discovery_explain_unread(const char *path, uint8_t index, void (*say)(const char *line))
{
    char line[OD_PATH_SIZE + 256];
    text_file tf;
    if (text_open(&tf, path) != 0) {
        snprintf(line, sizeof line, "%s (%s) cannot be opened (%s)", path, discovery_format_name(index),
                 explain_reason(errno));
        say(line);
        return;
    }
    // Lines as the readers count them: text mode, a Ctrl-Z ends the file.
    char piece[512];
    int lines = 0, open_line = 0;
    while (text_gets(piece, sizeof piece, &tf)) {
        if (!open_line)
            lines++;
        open_line = strchr(piece, '\n') == nullptr;
    }
    text_close(&tf);
    if (lines == 0)
        snprintf(line, sizeof line, "%s (%s) is empty", path, discovery_format_name(index));
    else
        snprintf(line, sizeof line,
                 "%s (%s) is cut short: it ends after line %d, before a line its format needs", path,
                 discovery_format_name(index), lines);
    say(line);
}
