#!/usr/bin/env python3
# A COM port for a Windows test under wine: a pseudo-terminal whose slave
# wine opens as COMn (a link in the prefix's dosdevices), and on its master a
# modem of the test's own that sends back every byte it gets in upper case.
# Runs the command given (wine_run.sh and the test program, say) with
# OSTREL_TEST_COM=COMn in its environment and exits with its status.
#   serial_pty.py COMMAND [ARGUMENTS...]
import os
import pty
import select
import subprocess
import sys
import tty

PORT = 'com37'  # far above any COM port a wine prefix maps by itself


def main():
    prefix = os.environ.get('OSTREL_WINEPREFIX') or os.environ.get('WINEPREFIX') or \
        os.path.expanduser('~/.wine')
    master, slave = pty.openpty()
    tty.setraw(master)
    devices = os.path.join(prefix, 'dosdevices')
    os.makedirs(devices, exist_ok=True)
    link = os.path.join(devices, PORT)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    # The terminal is made the controlling terminal of a session of its own
    # (a sleeper's), so that the wineserver, which opens it for the test,
    # does not take it as its own and get its hang-up at the end.
    name = os.ttyname(slave)
    holder = subprocess.Popen(['sleep', 'infinity'], start_new_session=True,
                              preexec_fn=lambda: os.open(name, os.O_RDWR))
    env = dict(os.environ, OSTREL_TEST_COM=PORT.upper())
    child = subprocess.Popen(sys.argv[1:], env=env)
    try:
        while child.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(master, 4096)
            except OSError:
                continue  # no one has the slave open just now
            os.write(master, data.upper())
    finally:
        child.wait()
        holder.kill()
        holder.wait()
        os.remove(link)
    sys.exit(child.returncode)


if __name__ == '__main__':
    main()
