"""The owner of a share folder turning it into a link to SECRET and back, for the deploy test.

    flipping_user.py FOLDER SECRET flip          every few milliseconds until ended: a link most
                                                 of the time, the real folder for a moment between
    flipping_user.py FOLDER SECRET once PROGRAM ARG...
                                                 once, as soon as PROGRAM runs with every ARG
                                                 among its arguments, and then left a link

It says "ready" on stderr once it has begun, and at its end (SIGTERM) puts the real folder back
and prints how many times it turned it.
"""
import os
import signal
import sys
import time

folder, secret, mode, words = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
away = folder + ".real"
turns = 0
ending = False


def end(*_):
    global ending
    ending = True


def to_link():
    os.rename(folder, away)
    os.symlink(secret, folder)


def back():
    os.unlink(folder)
    os.rename(away, folder)


def awaited_runs():
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                held = os.fsdecode(cmdline.read()).split("\0")
        except OSError:
            continue
        if os.path.basename(held[0]) == words[0] and all(word in held[1:] for word in words[1:]):
            return True
    return False


signal.signal(signal.SIGTERM, end)
print("ready", file=sys.stderr, flush=True)
if mode == "flip":
    while not ending:
        to_link()
        time.sleep(0.004)
        back()
        turns += 1
        time.sleep(0.001)
else:
    while not ending and not awaited_runs():
        time.sleep(0.001)
    if not ending:
        to_link()
        turns += 1
        while not ending:
            time.sleep(0.01)
        back()
print(turns, flush=True)
