"""Someone who can write a folder and turns each name that appears in it against whoever made
it, for the deploy test: a new folder is renamed away and a link to SECRET put in its place, a
new file is replaced by a link to SECRET/Message.txt. The first START-1 names are let pass.

    racing_user.py FOLDER SECRET START

It says "watching" on stderr once the watch is set, and prints each name it struck. Its own
calls, straight on inotify, are quick enough to land between two steps of a script.
"""
import ctypes
import os
import struct
import sys

IN_MOVED_TO, IN_CREATE, IN_ISDIR = 0x80, 0x100, 0x40000000

folder, secret, start = sys.argv[1], sys.argv[2], int(sys.argv[3])
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init1(os.O_CLOEXEC)
if watch < 0 or libc.inotify_add_watch(watch, os.fsencode(folder), IN_CREATE | IN_MOVED_TO) < 0:
    sys.exit(f"racing_user: no watch on {folder}: {os.strerror(ctypes.get_errno())}")
print("watching", file=sys.stderr, flush=True)

seen = 0
while True:
    events = os.read(watch, 65536)
    at = 0
    while at < len(events):
        _, mask, _, size = struct.unpack_from("iIII", events, at)
        name = os.fsdecode(events[at + 16:at + 16 + size].rstrip(b"\0"))
        at += 16 + size
        path = os.path.join(folder, name)
        # A name that is a link is this user's own work, not a step of whoever it watches.
        if name.startswith((".stolen.", ".link.")) or os.path.islink(path):
            continue
        seen += 1
        if seen < start:
            continue
        try:
            if mask & IN_ISDIR:
                os.rename(path, f"{folder}/.stolen.{seen}")
                os.symlink(secret, path)
            else:
                os.symlink(f"{secret}/Message.txt", f"{folder}/.link.{seen}")
                os.rename(f"{folder}/.link.{seen}", path)
            print(name, flush=True)
        except OSError:
            pass  # the name was gone already, or taken back
