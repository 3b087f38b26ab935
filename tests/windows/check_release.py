#!/usr/bin/env python3
# The Windows release as a sysop gets it: `cpack -G ZIP` run in the Windows
# build (into a directory of the test's own), the ZIP unpacked, and its
# contents checked: one folder ostrel-<version>-<win64|win32> holding
# ostrel.exe, OSTREL.CFG, REGLIST.TXT and SYSOP.md and nothing else; the text
# files the source's with CR LF line ends and no lone LF or CR; ostrel.exe a
# Windows program of the build's word size that needs no DLL but Windows's
# own (no C++ runtime, libgcc or thread library to find beside it).
#   check_release.py BUILD_DIR SOURCE_DIR VERSION SYSTEM CPACK OBJDUMP
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# DLLs every Windows has.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "advapi32.dll", "user32.dll", "ntdll.dll",
               "shell32.dll", "ole32.dll", "mswsock.dll"}
TEXT = {"OSTREL.CFG": "examples/OSTREL.CFG", "REGLIST.TXT": "examples/REGLIST.TXT", "SYSOP.md": "SYSOP.md"}


def main():
    build, source, version, system, cpack, objdump = sys.argv[1:7]
    faults = []
    work = tempfile.mkdtemp(prefix="ostrel-release-")
    try:
        r = subprocess.run([cpack, "-G", "ZIP", "-B", work], cwd=build, capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout, r.stderr)
            return 1
        top = f"ostrel-{version}-{system}"
        path = os.path.join(work, top + ".zip")
        if not os.path.isfile(path):
            print(f"no {top}.zip; cpack made: {os.listdir(work)}")
            return 1
        with zipfile.ZipFile(path) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            want = sorted(f"{top}/{n}" for n in ["ostrel.exe", *TEXT])
            if names != want:
                faults.append(f"the ZIP holds {names}, not {want}")
            unpacked = os.path.join(work, "unpacked")
            z.extractall(unpacked)

        for name, src in TEXT.items():
            got_path = os.path.join(unpacked, top, name)
            if not os.path.isfile(got_path):
                continue
            with open(got_path, "rb") as f:
                got = f.read()
            with open(os.path.join(source, src), "rb") as f:
                lines = f.read().replace(b"\r\n", b"\n")
            if re.search(rb"(?<!\r)\n|\r(?!\n)", got):
                faults.append(f"{name}: a line not ended by CR LF")
            if got != lines.replace(b"\n", b"\r\n"):
                faults.append(f"{name}: not the source's text")

        exe = os.path.join(unpacked, top, "ostrel.exe")
        if os.path.isfile(exe):
            r = subprocess.run([objdump, "-p", exe], capture_output=True, text=True)
            arch = "pei-x86-64" if system == "win64" else "pei-i386"
            if f"file format {arch}" not in r.stdout:
                faults.append(f"ostrel.exe is not {arch}")
            dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", r.stdout)}
            if dlls - SYSTEM_DLLS:
                faults.append(f"ostrel.exe needs DLLs a sysop must find: {sorted(dlls - SYSTEM_DLLS)}")
            if "(Debugging information)" in r.stdout or ".debug_info" in subprocess.run(
                    [objdump, "-h", exe], capture_output=True, text=True).stdout:
                faults.append("ostrel.exe is not stripped")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in faults:
        print(f)
    if not faults:
        print(f"ostrel-{version}-{system}.zip: ostrel.exe, {', '.join(TEXT)} (CR LF)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
