# Two copies of the program on one folder post in turn, 50 posts in all; for each post, the
# time from the moment its block is in the file to the moment the other copy's panel changes.
#
# Each panel is observed from outside, through the accessibility bus: every change of the
# panel's label is an event that carries its new text, time-stamped here on the clock of the
# file's modification time, which the system sets at the append (a few milliseconds coarse,
# never late, so a delay is if anything overstated). Each copy is at the bottom of the file after its own last post,
# so the other's next block shows in its eleventh slot at its next poll. The program is not
# changed for the measurement.
import os
import statistics
import subprocess
import sys
import threading
import time

import pyatspi

POLL_PERIOD_MS = 100

directory, posts = sys.argv[1], int(sys.argv[2])
changes = []  # (time, pid, panel text) for each change of a panel
changed = threading.Condition()


def on_name_change(event):
    try:
        if event.source.getRoleName() != "label":
            return
        pid = event.source.get_process_id()
        with changed:
            changes.append((time.time(), pid, event.source.name or ""))
            changed.notify_all()
    except Exception:  # a window that has just gone away
        pass


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=True, capture_output=True,
                          text=True).stdout.strip()


def start_copy(left):
    process = subprocess.Popen(["./varno"], cwd=directory, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    window = xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", str(process.pid),
                     "--name", "^Form1$").splitlines()[0]
    xdotool("windowmove", "--sync", window, str(left), "100")
    return process, window


def wait_for(test, seconds):
    deadline = time.monotonic() + seconds
    with changed:
        while True:
            found = test()
            if found is not None:
                return found
            if not changed.wait(max(0.0, deadline - time.monotonic())):
                return test()


def drive(copies):
    delays = []
    for n in range(1, posts + 1):
        (poster, window), (reader, _) = copies[n % 2], copies[1 - n % 2]
        text = f"post {n}"
        path = os.path.join(directory, "Message.txt")
        size = os.stat(path).st_size
        with changed:
            seen = len(changes)
        xdotool("mousemove", "--window", window, "200", "300", "click", "1")
        xdotool("type", "--delay", "5", text)
        xdotool("mousemove", "--window", window, "508", "372", "click", "1")
        deadline = time.monotonic() + 10
        while os.stat(path).st_size == size:
            if time.monotonic() > deadline:
                print(f"{text}: nothing reached the file", file=sys.stderr)
                return delays, False
            time.sleep(0.001)
        appended_at = os.stat(path).st_mtime_ns / 1e9

        def shown(pid, lines=None):
            def test():
                for when, source, panel in changes[seen:]:
                    if source == pid and when >= appended_at and (
                            lines is None or lines in panel.split("\n")):
                        return when
                return None
            return test

        if wait_for(shown(poster.pid, text), 10) is None:
            print(f"{text}: the poster's panel never showed it", file=sys.stderr)
            return delays, False
        read_at = wait_for(shown(reader.pid), 10)
        if read_at is None:
            print(f"{text}: the other panel never changed", file=sys.stderr)
            return delays, False
        delays.append((read_at - appended_at) * 1000)
    return delays, True


def main():
    pyatspi.Registry.registerEventListener(on_name_change, "object:property-change:accessible-name")
    outcome = {}

    # The listener's loop runs from the start: the copies talk to it as soon as they open.
    def run():
        copies = []
        try:
            copies = [start_copy(40), start_copy(680)]
            time.sleep(1)  # both have read the file and started to poll
            outcome["result"] = drive(copies)
        finally:
            for process, _ in copies:
                process.terminate()
            pyatspi.Registry.stop()

    threading.Thread(target=run, daemon=True).start()
    pyatspi.Registry.start()
    delays, complete = outcome.get("result", ([], False))
    if not delays:
        print("no post was measured")
        return 1
    worst = max(delays)
    print(f"visibility delay over {len(delays)} posts: median {statistics.median(delays):.0f} ms, "
          f"worst {worst:.0f} ms (poll period {POLL_PERIOD_MS} ms, bound {2 * POLL_PERIOD_MS} ms)")
    return 0 if complete and worst <= 2 * POLL_PERIOD_MS else 1


sys.exit(main())
