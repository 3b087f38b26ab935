#!/usr/bin/env python3
# The seam for the operating system, kept: no file under door/, session/ or
# platform/ outside the OS folders (platform/posix/, later platform/windows/)
# includes a system header, only the C and C++ standard library's and the
# compiler's own. A file still waiting for its system calls to move is named
# in pending.txt beside this script; a named file that no longer includes one
# fails too, so the list only shrinks. When the Windows cross-compiler is
# given, every other file is compiled for Windows (-fsyntax-only), and the
# count of those that compile is said. The tests themselves are the real
# system's harness and keep what they include.
import os
import re
import subprocess
import sys

ROOTS = ("door", "session", "platform")
OS_FOLDERS = ("platform/posix/", "platform/windows/")

# The C++ standard library, the C standard library (the <name.h> forms, whose
# C++ forms are above; <signal.h> is left out: the standard part is <csignal>)
# and the compiler's intrinsics.
STANDARD = set("""
algorithm any array atomic bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes
climits clocale cmath codecvt compare complex concepts condition_variable cstdarg cstddef cstdint
cstdio cstdlib cstring ctime cuchar cwchar cwctype csignal csetjmp deque exception execution
filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd
iostream istream iterator limits list locale map memory memory_resource mutex new numbers numeric
optional ostream queue random ranges ratio regex scoped_allocator set shared_mutex source_location
span sstream stack stdexcept streambuf string string_view system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
assert.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h setjmp.h
stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h time.h uchar.h wchar.h wctype.h
emmintrin.h immintrin.h
""".split())

# Every other header is the system's or a library's, as the terminal's
# (ncurses.h, term.h) are: POSIX-only, they belong in the OS folder.

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def sources(top):
    for root in ROOTS:
        for d, _, names in os.walk(os.path.join(top, root)):
            for n in sorted(names):
                if n.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(d, n), top)


def includes(top, path):
    with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def system_headers(top, path):
    return [h for kind, h in includes(top, path)
            if kind == "<" and h not in STANDARD]


# The project's files a file includes, itself and every one they include.
def closure(top, path, seen=None):
    seen = set() if seen is None else seen
    if path in seen:
        return seen
    seen.add(path)
    for kind, h in includes(top, path):
        if kind != '"':
            continue
        for cand in (h, os.path.normpath(os.path.join(os.path.dirname(path), h))):
            if os.path.isfile(os.path.join(top, cand)):
                closure(top, cand, seen)
                break
    return seen


def main():
    top = os.path.abspath(sys.argv[1])
    cxx = sys.argv[2] if len(sys.argv) > 2 else ""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "pending.txt"), encoding="utf-8") as f:
        pending = {l.strip() for l in f if l.strip() and not l.startswith("#")}

    files = [p for p in sources(top) if not p.startswith(OS_FOLDERS)]
    faults = []
    for p in sorted(pending - set(files)):
        faults.append(f"{p}: named in pending.txt but not there (or in an OS folder)")
    for p in files:
        sys_h = system_headers(top, p)
        if sys_h and p not in pending:
            faults.append(f"{p}: includes {', '.join('<' + h + '>' for h in sys_h)}; "
                          "the operating system is platform/posix/'s")
        elif not sys_h and p in pending:
            faults.append(f"{p}: includes no system header now; take it out of pending.txt")

    if cxx:
        waiting = 0
        compiled = 0
        for p in files:
            near = closure(top, p)
            if near & pending:
                waiting += 1
                continue
            # A header is compiled as a file that includes it alone.
            text = f'#include "{p}"\n' if p.endswith(".h") else None
            # The build's one definition (the version) given as the build gives it.
            r = subprocess.run([cxx, "-fsyntax-only", "-std=c++20", "-Wall", "-Wextra", "-Werror",
                                "-Wno-unused-parameter", '-DOSTREL_VERSION="0"', "-x", "c++", "-I", top,
                                "-" if text else p],
                               cwd=top, input=text, capture_output=True, text=True)
            if r.returncode != 0:
                faults.append(f"{p}: does not compile for Windows:\n{r.stderr[:2000]}")
            else:
                compiled += 1
        print(f"{compiled} of {len(files)} files outside the OS folders compile for Windows; "
              f"{waiting} stand on a file in pending.txt")
    else:
        print("no Windows cross-compiler: the include check alone")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
