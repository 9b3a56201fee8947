"""Where one post's time goes in the scale run, from `share_probe --trace` and the host's clocks.

Per desktop: when its notice came, each read after it (the open's start and end, the size the
open saw, the read's end), whether that read took the post in, and how many reads it took; for
the poster: the press, the lock, the write, the sync, the lock let go, done; and how busy each
guest's emulator and the host were meanwhile. Every time is in ms after the press, on the host's
clock (each guest's through its offset).
"""

import os
import re
import statistics
import threading
import time

CALL = re.compile(r"^call (\d+) (\w+) (-?\d+) (-?\d+) (-?\d+)$", re.M)


def calls_by_desktop(out):
    """Each desktop's calls from a probe's output, in order: (kind, start_ns, end_ns, value)."""
    calls = {}
    for desktop, kind, start, end, value in CALL.findall(out):
        calls.setdefault(int(desktop), []).append((kind, int(start), int(end), int(value)))
    return calls


def reads_of(calls, to_ms):
    """The opens of the message file to their closes: start, opened, size, bytes, the last
    read's end (read), the close's start (closing), end."""
    reads, current = [], None
    for kind, start, end, value in calls:
        if kind == "open":
            current = {"start": to_ms(start), "opened": to_ms(end), "size": None, "bytes": 0,
                       "end": to_ms(end), "failed": value < 0}
            reads.append(current)
        elif current is not None:
            if kind == "stat" and current["size"] is None:
                current["size"] = value
            elif kind == "read":
                current["bytes"] += max(value, 0)
                current["read"] = to_ms(end)
            current["end"] = to_ms(end)
            if kind == "close":
                current["closing"] = to_ms(start)
                current = None
    return reads


def desktop_story(reads, old_size, noticed_ms, shown_ms):
    """One desktop's post: the reads after the press, and which of them took the post in."""
    after = [read for read in reads if read["start"] >= 0]
    taking = next((number for number, read in enumerate(after)
                   if read["size"] is not None and read["size"] > old_size), None)
    story = {"noticed": noticed_ms, "shown": shown_ms,
             "reads": [{key: (round(value, 1) if isinstance(value, float) else value)
                        for key, value in read.items()} for read in after[:8]]}
    if after:
        first = after[0]
        story["first read starts"] = first["start"]
        story["first read opens, ms"] = first["opened"] - first["start"]
        story["first read saw the post"] = first["size"] is not None and first["size"] > old_size
    if taking is not None:
        read = after[taking]
        story["reads until the post was in"] = taking + 1
        story["taking read starts"] = read["start"]
        story["taking read opens, ms"] = read["opened"] - read["start"]
        story["taking read ends"] = read["end"]
        story["taking read's data, ms"] = read.get("read", read["opened"]) - read["opened"]
    return story


def median(values):
    values = [value for value in values if value is not None]
    return round(statistics.median(values), 1) if values else None


def summary(stories):
    """The medians and counts over every desktop's story."""
    def each(key):
        return [story.get(key) for story in stories]

    firsts = [story for story in stories if "first read saw the post" in story]
    gaps = [story["first read starts"] - story["noticed"] for story in stories
            if story.get("noticed") is not None and "first read starts" in story]
    waits = [story["taking read starts"] - story["first read starts"] for story in stories
             if "taking read starts" in story and "first read starts" in story]
    return {
        "notice, median ms": median(each("noticed")),
        "first read after the notice starts, median ms after it": median(gaps),
        "first read's open, median ms": median(each("first read opens, ms")),
        "first read took the post in, desktops": sum(1 for story in firsts
                                                     if story["first read saw the post"]),
        "first read saw the old size, desktops": sum(1 for story in firsts
                                                     if not story["first read saw the post"]),
        "reads until the post was in, median": median(each("reads until the post was in")),
        "reads until the post was in, most": max((value for value in
                                                  each("reads until the post was in")
                                                  if value is not None), default=None),
        "wait from the first read to the one that took it in, median ms": median(waits),
        "taking read starts, median ms": median(each("taking read starts")),
        "taking read's open, median ms": median(each("taking read opens, ms")),
        "taking read's data after its open, median ms": median(each("taking read's data, ms")),
        "taking read ends, median ms": median(each("taking read ends")),
        "shown, median ms": median(each("shown")),
    }


def poster_story(calls, to_ms):
    """The post's own steps: its lock taken, the block written and synced, the lock let go."""
    steps = {}
    for kind, start, end, value in calls:
        if kind == "lock" and value == 1 and "locked" not in steps:  # F_WRLCK
            steps["locked"] = to_ms(end)
        elif kind == "write" and "locked" in steps and "written" not in steps:
            steps["written"] = to_ms(end)
        elif kind == "sync" and "written" in steps and "synced" not in steps:
            steps["synced"] = to_ms(end)
        elif kind == "lock" and value == 2 and "synced" in steps and "unlocked" not in steps:
            steps["unlocked"] = to_ms(end)  # F_UNLCK
    if calls:
        steps["first call"] = to_ms(calls[0][1])
        steps["last call ends"] = to_ms(calls[-1][2])
    return {name: round(value, 1) for name, value in steps.items()}


class CpuSampler(threading.Thread):
    """The CPU time of each guest's emulator and of the whole host, every 20 ms, to say how busy
    the machine was while a post went round."""

    def __init__(self, pids):
        super().__init__(daemon=True)
        self.pids, self.samples, self.stopped = pids, [], threading.Event()
        self.ticks = os.sysconf("SC_CLK_TCK")

    def _guest_seconds(self, pid):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / self.ticks
        except OSError:
            return 0.0

    def _host(self):
        with open("/proc/stat") as stat:
            fields = [int(value) for value in stat.readline().split()[1:]]
        idle = fields[3] + fields[4]
        return (sum(fields) - idle) / self.ticks, sum(fields) / self.ticks

    def run(self):
        while not self.stopped.is_set():
            self.samples.append((time.time_ns(), [self._guest_seconds(pid) for pid in self.pids],
                                 self._host()))
            time.sleep(0.02)

    def stop(self):
        self.stopped.set()
        self.join()

    def busy(self, from_ns, to_ns):
        """Each guest's emulator in cores, and the host's busy share, from `from_ns` to `to_ns`
        (the host's clock), from the samples nearest outside that span."""
        before = [sample for sample in self.samples if sample[0] <= from_ns]
        after = [sample for sample in self.samples if sample[0] >= to_ns]
        if not before or not after:
            return None
        first, last = before[-1], after[0]
        seconds = (last[0] - first[0]) / 1e9
        guests = [round((b - a) / seconds, 2) for a, b in zip(first[1], last[1])]
        host_busy = last[2][0] - first[2][0]
        host_all = last[2][1] - first[2][1]
        return {"span ms": round(seconds * 1000, 1), "guest emulator cores": guests,
                "host busy share": round(host_busy / host_all, 2) if host_all else None,
                "host cores": os.cpu_count()}
