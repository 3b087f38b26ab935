// Drop-file discovery: the node's own DORINFO name (or a directory's lone
// DORINFO?.DEF), the drop file info_path names, the search of info_path, the
// current directory, RA, QUICK, PCB and BBS for the newest candidate in the
// first directory with any, and the path helpers (makepath, _accessmode,
// _strmatchtail) it uses. Every name it hands back is absolute, so that
// "DoorDir" cannot move a write-back. Reading the file found, and
// EXITINFO.BBS beside it, is session start's (start.cpp).
#include "session/dropfile/discovery.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/files.h"
#include "platform/os/text.h"

// The candidate list; entry 0 is the node's own DORINFO name.
static char own_dorinfo[16];
const char *drop_file_names[DROP_FILE_COUNT] = {own_dorinfo, "DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT",
                                                "DOOR.SYS",  "CALLINFO.BBS", "DOOR32.SYS"};

// 1 for the name that wins a tie of time stamps against the others.
static int discovery_wins_ties(const char *name)
{
    return text_casecmp(name, "DOOR32.SYS") == 0;
}

const char *makepath(const char *dir, const char *name)
{
    static char joined[OD_PATH_SIZE];
    size_t dl = strlen(dir);
    size_t nl = strlen(name);
    int sep = dl > 0 && dir[dl - 1] != '\\' && dir[dl - 1] != '/';
    if (dl + (size_t)sep + nl >= sizeof joined) {
        joined[0] = '\0';
        return joined;
    }
    memcpy(joined, dir, dl);
    if (sep)
        joined[dl++] = '/';
    memcpy(joined + dl, name, nl + 1);
    return joined;
}

int _strmatchtail(const char *text, const char *tail)
{
    size_t tl = strlen(text);
    size_t nl = strlen(tail);
    if (nl > tl)
        return 0;
    return text_casecmp(text + tl - nl, tail) == 0;
}

int _accessmode(const char *path, int mode)
{
    char native[OD_PATH_SIZE * 2];
    if (!path || !path[0] || strlen(path) >= sizeof native)
        return -1;
    // "X:\" and "\" are the root, which exists but opens in no mode.
    if (strcmp(path, "\\") == 0 || (strlen(path) == 3 && path[1] == ':' && path[2] == '\\'))
        return mode == 0 && files_kind("/") != FILES_KIND_NONE ? 0 : -1;
    strcpy(native, path);
    files_native_path(native);
    char real[sizeof native];
    int kind = files_kind(native);
    if (kind == FILES_KIND_REGULAR || kind == FILES_KIND_DIR) {
        strcpy(real, native);
    } else if (files_find(path, real, sizeof real)) {
        kind = files_kind(real);
        if (kind == FILES_KIND_NONE)
            return -1;
    } else {
        return -1;
    }
    if (mode == 0)
        return 0;
    if (kind != FILES_KIND_REGULAR)
        return -1;
    return files_can_open(real,
                          mode == 2       ? FILES_OPEN_APPEND
                              : mode == 4 ? FILES_OPEN_READ
                                          : FILES_OPEN_READ_WRITE);
}

// Makes path absolute into out (OD_PATH_SIZE bytes), joining a relative path
// to the current directory; returns 0, or -1 when it does not fit.
static int discovery_absolute(const char *path, char *out)
{
    if (path[0] == '/') {
        if (strlen(path) >= OD_PATH_SIZE)
            return -1;
        strcpy(out, path);
        return 0;
    }
    char cwd[4096];
    if (files_current_dir(cwd, sizeof cwd) != 0)
        return -1;
    while (path[0] == '.' && path[1] == '/')
        path += 2;
    int n = snprintf(out, OD_PATH_SIZE, "%s%s%s", cwd, strcmp(cwd, "/") == 0 ? "" : "/", path);
    if (n < 0 || n >= OD_PATH_SIZE) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

// 1 when dir holds a regular file of the name, in any case.
static int discovery_in_dir(const char *dir, const char *name)
{
    const char *path = makepath(dir, name);
    char real[OD_PATH_SIZE];
    return path[0] && files_find(path, real, sizeof real);
}

// What one listing of a directory shows of the names a search looks for: a
// name no entry matches in any case is not there, so only the others are
// looked up one by one, and the directory is read once however many names
// there are.
struct dir_listing {
    const char *const *names;
    int count;
    int entries;        // entries seen: none when the directory could not be listed
    uint32_t matched;   // bit i: an entry is names[i] in some case
    bool dorinfo[256];  // an entry is DORINFO?.DEF with this letter, upper case
};

// A name the listing can answer for: a plain name within the bits.
static int listing_answers(const dir_listing *l, int i)
{
    return i < 32 && !strpbrk(l->names[i], "/\\");
}

// One entry of the listing; never ends the walk.
static int discovery_listing_entry(const char *n, const void *ctx)
{
    dir_listing *l = (dir_listing *)ctx;
    l->entries++;
    for (int i = 0; i < l->count && i < 32; i++)
        if (text_casecmp(n, l->names[i]) == 0)
            l->matched |= 1u << i;
    if (strlen(n) == 12 && text_ncasecmp(n, "DORINFO", 7) == 0 && text_casecmp(n + 8, ".DEF") == 0)
        l->dorinfo[toupper((unsigned char)n[7])] = true;
    return 0;
}

// Lists dir once for names.
static void discovery_list(const char *dir, const char *const *names, int count, dir_listing *l)
{
    memset(l, 0, sizeof *l);
    l->names = names;
    l->count = count;
    char native[OD_PATH_SIZE];
    if (strlen(dir) >= sizeof native)
        return;
    strcpy(native, dir[0] ? dir : ".");
    files_native_path(native);
    files_any_entry(native[0] ? native : "/", discovery_listing_entry, l);
}

// 1 when names[i] may be in the directory: the listing shows it in some case,
// or cannot tell (a directory that lists nothing, as one that may be entered
// but not read, or a name the listing does not answer for).
static int listing_may_hold(const dir_listing *l, int i)
{
    return l->entries == 0 || !listing_answers(l, i) || (l->matched >> i & 1u);
}

// The one DORINFO?.DEF that dir holds, as "DORINFOx.DEF" into name (16
// bytes): 1, or 0 when it holds none or more than one (names that differ in
// case alone are one DOS name). Some BBSs number their DORINFO files by a
// scheme of their own (DORINFO0.DEF for node 10, then DORINFOA.DEF for node
// 11), so a lone one is the node's whatever its letter. The letters are the
// listing's; each is a file only when it is a regular one.
static int discovery_lone_dorinfo(const char *dir, const dir_listing *l, char *name)
{
    int letter = -1;
    for (int c = 0; c < 256; c++) {
        if (!l->dorinfo[c])
            continue;
        char candidate[16];
        snprintf(candidate, sizeof candidate, "DORINFO%c.DEF", c);
        if (!discovery_in_dir(dir, candidate))
            continue;
        if (letter >= 0)
            return 0;
        letter = c;
    }
    if (letter < 0)
        return 0;
    snprintf(name, 16, "DORINFO%c.DEF", letter);
    return 1;
}

uint8_t search_in_dir(const char *const *names, int count, char *found, const char *dir)
{
    uint8_t best = DROP_NONE;
    uint32_t best_stamp = 0;
    char best_path[OD_PATH_SIZE] = "";
    dir_listing listing;
    discovery_list(dir, names, count, &listing);
    // Neither the node's own DORINFO file nor DORINFO1.DEF: a lone
    // DORINFO?.DEF takes the node's own place.
    char lone[16];
    int use_lone = names == drop_file_names && count > DROP_DORINFO1 &&
        !(listing_may_hold(&listing, DROP_OWN_DORINFO) && discovery_in_dir(dir, names[0])) &&
        !(listing_may_hold(&listing, DROP_DORINFO1) && discovery_in_dir(dir, names[DROP_DORINFO1])) &&
        discovery_lone_dorinfo(dir, &listing, lone);
    for (int i = 0; i < count; i++) {
        // The node's own DORINFO file hides DORINFO1.DEF.
        if (i == DROP_DORINFO1 && best == DROP_OWN_DORINFO)
            continue;
        int own_lone = i == DROP_OWN_DORINFO && use_lone;
        if (!own_lone && !listing_may_hold(&listing, i))
            continue;
        const char *path = makepath(dir, own_lone ? lone : names[i]);
        char real[OD_PATH_SIZE];
        char absolute[OD_PATH_SIZE];
        // A path that does not fit is passed over, never cut.
        if (!path[0] || !files_find(path, real, sizeof real) || !files_readable(real))
            continue;
        if (discovery_absolute(real, absolute) != 0)
            continue;
        uint32_t stamp = files_dos_stamp(absolute);
        if (best == DROP_NONE || stamp > best_stamp ||
            (stamp == best_stamp && discovery_wins_ties(names[i]) && !discovery_wins_ties(names[best]))) {
            best = (uint8_t)i;
            best_stamp = stamp;
            strcpy(best_path, absolute);
        }
    }
    if (best != DROP_NONE)
        strcpy(found, best_path);
    return best;
}

char option_dropfile[OD_PATH_SIZE];

const char *discovery_given_path(void)
{
    return option_dropfile[0] != '\0' ? option_dropfile : od_control.info_path;
}

int discovery_dirs(const char **dirs, const char **sources)
{
    int n = 0;
    const char *given = discovery_given_path();
    if (given[0] != '\0') {
        sources[n] = option_dropfile[0] != '\0' ? "-d" : "BBSDir";
        dirs[n++] = given;
    }
    sources[n] = "the current directory";
    dirs[n++] = ".\\";
    static const char *const env_names[] = {"RA", "QUICK", "PCB", "BBS"};
    for (const char *env : env_names) {
        const char *v = getenv(env);
        if (v && *v) {
            sources[n] = env;
            dirs[n++] = v;
        }
    }
    return n;
}

uint8_t search_for_infofile(const char *const *names, int count, char *found, char *dir)
{
    const char *dirs[DISCOVERY_DIRS_MAX], *sources[DISCOVERY_DIRS_MAX];
    int n = discovery_dirs(dirs, sources);
    for (int d = 0; d < n; d++) {
        char path[OD_PATH_SIZE];
        uint8_t index = search_in_dir(names, count, path, dirs[d]);
        if (index == DROP_NONE)
            continue;
        strcpy(found, path);
        if (dir) {
            // The directory the file is in, absolute like the file's name.
            strcpy(dir, path);
            char *slash = strrchr(dir, '/');
            if (slash == dir)
                slash[1] = '\0';
            else if (slash)
                *slash = '\0';
        }
        return index;
    }
    return DROP_NONE;
}

// The index of the candidate whose name info_path fits, or DROP_NONE.
static uint8_t discovery_info_path_format(const char *path)
{
    size_t len = strlen(path);
    if (_strmatchtail(path, ".DEF") && len >= 12 && text_ncasecmp(path + len - 12, "DORINFO", 7) == 0)
        return DROP_OWN_DORINFO;
    for (int i = DROP_CHAIN; i < DROP_FILE_COUNT; i++)
        if (_strmatchtail(path, drop_file_names[i]))
            return (uint8_t)i;
    return DROP_NONE;
}

uint8_t discovery_find_drop_file(char *found, char *dir, od_flag *no_dir)
{
    uint16_t node = od_control.od_node;
    if (node <= 9)
        snprintf(own_dorinfo, sizeof own_dorinfo, "DORINFO%d.DEF", node);
    else if (node <= 35)
        snprintf(own_dorinfo, sizeof own_dorinfo, "DORINFO%c.DEF", 'A' + node - 10);
    else
        strcpy(own_dorinfo, "DORINFO1.DEF");

    const char *given = discovery_given_path();
    if (_accessmode(given, 4) == 0) {
        uint8_t index = discovery_info_path_format(given);
        char real[OD_PATH_SIZE];
        char absolute[OD_PATH_SIZE];
        if (index != DROP_NONE && files_find(given, real, sizeof real) &&
            discovery_absolute(real, absolute) == 0) {
            strcpy(found, absolute);
            // EXITINFO.BBS is then the current directory's, held absolute so
            // that "DoorDir" cannot move its write-back; a directory whose
            // name does not fit is passed over as if it held none.
            if (dir[0] == '\0' && files_current_dir(dir, OD_PATH_SIZE) != 0) {
                dir[0] = '\0';
                *no_dir = 1;
            }
            return index;
        }
    }
    return search_for_infofile(drop_file_names, DROP_FILE_COUNT, found, dir);
}
