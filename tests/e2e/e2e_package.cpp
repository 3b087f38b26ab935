// End to end: the Debian package. tests/package/build_package.sh (run first
// by ctest) builds the door alone as Release, packs it with cpack and unpacks
// the .deb with dpkg-deb -x and runs lintian on it; OSTREL_PACKAGE_DIR names
// where. Here: the files the package holds and nothing else, its control
// fields with a dependency for every shared library the door's binary needs,
// lintian's report without an error or a warning, and the unpacked door run
// for a caller as a BBS starts it, to its menu and back.
#include "e2e_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace
{

// $OSTREL_PACKAGE_DIR, or a failure: the package is never quietly left out.
std::string package_dir()
{
    const char *d = getenv("OSTREL_PACKAGE_DIR");
    if (!d || !*d) {
        ADD_FAILURE()
            << "OSTREL_PACKAGE_DIR is not set: run this test through ctest, which builds the package first";
        return std::string();
    }
    return d;
}

// The unpacked package's root; "" when OSTREL_PACKAGE_DIR is not set.
std::string package_root()
{
    std::string dir = package_dir();
    return dir.empty() ? dir : dir + "/root";
}

// The value of one control field of the package ("" when it has none).
std::string package_field(const std::string &name)
{
    std::istringstream control(e2e_read(package_dir() + "/control"));
    std::string line;
    while (std::getline(control, line))
        if (line.rfind(name + ": ", 0) == 0)
            return line.substr(name.size() + 2);
    return std::string();
}

// What a command prints on its standard output.
std::string package_run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The package names of a Depends field: "libc6 (>= 2.34), libtinfo6" gives
// libc6 and libtinfo6; each of a "a | b" choice counts.
std::set<std::string> package_depends(const std::string &field)
{
    std::set<std::string> names;
    std::string name;
    bool in_version = false;
    for (char c : field + ",") {
        if (c == '(')
            in_version = true;
        else if (c == ')')
            in_version = false;
        else if (!in_version && (c == ',' || c == '|' || c == ' ')) {
            if (!name.empty())
                names.insert(name);
            name.clear();
        } else if (!in_version)
            name += c;
    }
    return names;
}

const char *const package_files[] = {
    "usr/bin/ostrel",
    "usr/share/ostrel/examples/REGLIST.TXT",
    "usr/share/ostrel/examples/OSTREL.CFG",
    "usr/share/man/man1/ostrel.1.gz",
    "usr/share/doc/ostrel/README.md",
    "usr/share/doc/ostrel/SYSOP.md",
    "usr/share/doc/ostrel/copyright",
    "usr/share/doc/ostrel/changelog.gz",
    "usr/share/doc/ostrel/examples/ostrel.socket",
    "usr/share/doc/ostrel/examples/ostrel@.service",
    "usr/share/doc/ostrel/examples/inetd.conf",
};

TEST(Package, HoldsTheDoorTheExamplesTheManualAndTheGuidesAndNothingElse)
{
    std::string root = package_root();
    ASSERT_FALSE(root.empty());
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root << " is missing: the package was not unpacked";

    std::set<std::string> want(std::begin(package_files), std::end(package_files));
    std::set<std::string> found;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        if (!e.is_directory())
            found.insert(std::filesystem::relative(e.path(), root).string());
    EXPECT_EQ(found, want);

    struct stat st;
    ASSERT_EQ(stat((root + "/usr/bin/ostrel").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0755, 0755u) << "the door is not executable by everyone";

    // The files a sysop reads are the source tree's, byte for byte; the
    // compressed ones once gunzipped.
    struct {
        const char *installed, *source;
    } same[] = {
        {"usr/share/ostrel/examples/REGLIST.TXT", "examples/REGLIST.TXT"},
        {"usr/share/ostrel/examples/OSTREL.CFG", "examples/OSTREL.CFG"},
        {"usr/share/man/man1/ostrel.1.gz", "ostrel.1"},
        {"usr/share/doc/ostrel/README.md", "README.md"},
        {"usr/share/doc/ostrel/SYSOP.md", "SYSOP.md"},
        {"usr/share/doc/ostrel/copyright", "packaging/copyright"},
        {"usr/share/doc/ostrel/changelog.gz", "packaging/changelog"},
        {"usr/share/doc/ostrel/examples/ostrel.socket", "packaging/ostrel.socket"},
        {"usr/share/doc/ostrel/examples/ostrel@.service", "packaging/ostrel@.service"},
        {"usr/share/doc/ostrel/examples/inetd.conf", "packaging/inetd.conf"},
    };
    const char *src = getenv("OSTREL_SOURCE_DIR");
    ASSERT_TRUE(src && *src) << "OSTREL_SOURCE_DIR is not set";
    for (const auto &f : same) {
        std::string path = root + "/" + f.installed;
        bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
        std::string bytes = gz ? package_run("gzip -dc '" + path + "'") : e2e_read(path);
        EXPECT_FALSE(bytes.empty()) << f.installed;
        EXPECT_EQ(bytes, e2e_read(std::string(src) + "/" + f.source)) << f.installed;
    }
}

TEST(Package, LintianFindsNoErrorAndNoWarning)
{
    // build_package.sh ran lintian with its info and pedantic tags shown;
    // only an error (E:) or a warning (W:) fails, and lintian must have run.
    std::string dir = package_dir();
    ASSERT_FALSE(dir.empty());
    std::string report = e2e_read(dir + "/lintian");
    ASSERT_FALSE(report.empty()) << "lintian's report is missing from " << dir;
    std::istringstream lines(report);
    std::string line, last;
    while (std::getline(lines, line)) {
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
        if (!line.empty())
            last = line;
    }
    EXPECT_EQ(last, "status 0") << report;

    // The changelog's latest entry is this version's, and the binary was
    // built with the hardening Debian builds with (lintian reports its lack
    // only as information): bound at start-up, relocations read-only,
    // position-independent, fortified calls and the stack protector.
    const char *version = getenv("OSTREL_PACKAGE_VERSION");
    ASSERT_TRUE(version && *version) << "OSTREL_PACKAGE_VERSION is not set";
    std::string changelog =
        package_run("gzip -dc '" + package_root() + "/usr/share/doc/ostrel/changelog.gz'");
    EXPECT_EQ(changelog.rfind(std::string("ostrel (") + version + ") ", 0), 0u) << changelog;
    std::string dynamic = package_run("readelf -d '" + package_root() + "/usr/bin/ostrel'");
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("PIE"), std::string::npos) << dynamic;
    std::string segments = package_run("readelf -lW '" + package_root() + "/usr/bin/ostrel'");
    EXPECT_NE(segments.find("GNU_RELRO"), std::string::npos) << segments;
    std::string symbols = package_run("readelf --dyn-syms -W '" + package_root() + "/usr/bin/ostrel'");
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << "no stack protector";
    EXPECT_NE(symbols.find("_chk@"), std::string::npos) << "no fortified call";
}

TEST(Package, ControlFieldsAndADependencyForEveryLibraryTheDoorNeeds)
{
    const char *version = getenv("OSTREL_PACKAGE_VERSION");
    ASSERT_TRUE(version && *version) << "OSTREL_PACKAGE_VERSION is not set";
    ASSERT_FALSE(package_root().empty());
    EXPECT_EQ(package_field("Package"), "ostrel");
    EXPECT_EQ(package_field("Version"), version);
    // The door says the package's version: both come from the one in the build.
    EXPECT_EQ(package_run("'" + package_root() + "/usr/bin/ostrel' --version"),
              std::string("Ostrel ") + version + "\n");
    std::string arch = package_run("dpkg --print-architecture");
    while (!arch.empty() && arch.back() == '\n')
        arch.pop_back();
    EXPECT_EQ(package_field("Architecture"), arch);
    EXPECT_NE(package_field("Maintainer").find('<'), std::string::npos) << package_field("Maintainer");
    EXPECT_FALSE(package_field("Section").empty());
    EXPECT_FALSE(package_field("Description").empty());

    // The libraries the binary needs, as its dynamic section names them, and
    // the Debian package that holds each.
    struct {
        const char *soname, *package;
    } libraries[] = {
        {"libc.so.6", "libc6"},
        {"libm.so.6", "libc6"},
        {"libncursesw.so.6", "libncursesw6"},
        {"libtinfo.so.6", "libtinfo6"},
    };
    // The C++ library's runtime (libstdc++, libgcc_s) is not among them: the
    // door uses none of it, and loading it would cost every node's start and
    // memory. A library this table does not know fails below.
    std::set<std::string> depends = package_depends(package_field("Depends"));
    for (const char *always : {"libc6", "libncursesw6"})
        EXPECT_TRUE(depends.count(always)) << always << " is missing from " << package_field("Depends");

    std::istringstream dynamic(package_run("readelf -d '" + package_root() + "/usr/bin/ostrel'"));
    std::string line;
    int needed = 0;
    while (std::getline(dynamic, line)) {
        size_t at = line.find("(NEEDED)");
        if (at == std::string::npos)
            continue;
        size_t open = line.find('[', at), close = line.find(']', at);
        ASSERT_NE(open, std::string::npos) << line;
        std::string soname = line.substr(open + 1, close - open - 1);
        needed++;
        const char *package = nullptr;
        for (const auto &l : libraries)
            if (soname == l.soname)
                package = l.package;
        if (!package) {
            ADD_FAILURE() << "the door needs " << soname << ", which this test does not know a package for";
            continue;
        }
        EXPECT_TRUE(depends.count(package)) << "the door needs " << soname << " but Depends lacks " << package
                                            << ": " << package_field("Depends");
    }
    EXPECT_GT(needed, 0) << "readelf found no libraries in the unpacked door";
}

TEST(Package, UnpackedDoorRunsACallerToTheMenuAndBack)
{
    // As a sysop sets it up from the package: the board list and the sample
    // configuration copied into the door's directory, the sample's LocalMode
    // line taken out and DoorDir pointed there. The BBS starts the door in the
    // node's directory with the configuration, the drop file it wrote there
    // (a door32.sys as ENiGMA writes one: a telnet caller on standard input and
    // output, CR LF) and the node on the command line.
    std::string root = package_root();
    ASSERT_FALSE(root.empty());
    std::string examples = root + "/usr/share/ostrel/examples";
    std::string door_dir = e2e_tempdir();
    std::string node_dir = e2e_tempdir();
    e2e_write(door_dir + "/REGLIST.TXT", e2e_read(examples + "/REGLIST.TXT"));
    std::istringstream sample(e2e_read(examples + "/OSTREL.CFG"));
    std::string cfg, line;
    while (std::getline(sample, line))
        if (line.rfind("LocalMode", 0) != 0)
            cfg += line + "\n";
    cfg += "DoorDir " + door_dir + "\n";
    e2e_write(door_dir + "/OSTREL.CFG", cfg);
    const std::string door32 = "2\r\n-1\r\n115200\r\nPackage Test BBS\r\n7\r\nJane Caller\r\nJane\r\n100\r\n"
                               "546\r\n1\r\n2\r\n";
    e2e_write(node_dir + "/door32.sys", door32);

    setenv("OSTREL_BIN", (root + "/usr/bin/ostrel").c_str(), 1);
    e2e_options o =
        fixture_remote(node_dir, {"-c", door_dir + "/OSTREL.CFG", "-d", node_dir + "/door32.sys", "-n", "2"});
    // The node's console socket in a directory of this test's own, apart from
    // the other tests' doors.
    o.env.push_back({"XDG_RUNTIME_DIR", e2e_tempdir()});
    e2e_door d(o);
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    EXPECT_GE(fixture_find_row(d, "<1> Search By Name"), 0) << d.screen();
    d.send("Q");
    EXPECT_TRUE(fixture_wait(d, "Returning you to")) << d.screen();
    EXPECT_EQ(d.wait_exit(), 10);
    // Written back with the minutes left (none were used): the BBS's bytes.
    EXPECT_EQ(e2e_read(node_dir + "/door32.sys"), door32);
}

}  // namespace
