"""Where a start-up's time goes, for bench.py's first-paint runs.

Three sources, all in wall-clock milliseconds and turned into offsets from spawning the process:
- the shell's own milestones (`--log-startup`: lines `QB-T <ms> <what> [detail]`),
- the page's (the probe's `QB-TRACE {json}`: its inline script, DOMContentLoaded, the sign-in
  screen mounted, navigation and resource timing up to the first paint), in both programs,
- child processes as they appear below the program (ChildWatcher, polled every few ms).
"""

import json
import os
import re
import statistics
import threading
import time
from pathlib import Path

MARK_LINE = re.compile(rb"QB-T (\d+(?:\.\d+)?) ([^\r\n]*)")
TRACE_LINE = re.compile(rb"QB-TRACE (\{[^\r\n]*\})")
POLL_S = 0.003


class ChildWatcher:
    """Records when each process below `root` is first seen, with its name."""

    def __init__(self, root):
        self.root = root
        self.seen = {}  # pid -> (first seen ms, name)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _children(self, pid):
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            return []
        found = []
        for task in tasks:
            try:
                found += [int(c) for c in Path(f"/proc/{pid}/task/{task}/children").read_text().split()]
            except (OSError, ValueError):
                pass
        return found

    def _run(self):
        while not self._stop.is_set():
            now = time.time() * 1000
            queue = [self.root]
            while queue:
                pid = queue.pop()
                for child in self._children(pid):
                    if child not in self.seen:
                        self.seen[child] = (now, process_name(child))
                    queue.append(child)
            self._stop.wait(POLL_S)

    def stop(self):
        """[(first seen ms, name)]. A child is named as it is now: when first seen it may not
        have replaced the parent's program yet."""
        self._stop.set()
        self._thread.join()
        named = []
        for pid, (seen, name) in self.seen.items():
            now = process_name(pid)
            named.append((seen, name if now == "?" else now))
        return sorted(named)


def process_name(pid):
    try:
        name = Path(f"/proc/{pid}/comm").read_text().strip()
        kind = re.search(rb"--type=([\w-]+)", Path(f"/proc/{pid}/cmdline").read_bytes())
    except OSError:
        return "?"
    return f"{name} ({kind.group(1).decode()})" if kind else name


def milestones(output, started_ms, children):
    """{milestone: ms after spawning} from a run's output and its child processes."""
    out = {}

    def put(name, wall):
        if name not in out:
            out[name] = wall - started_ms

    assets = []
    for match in MARK_LINE.finditer(output):
        wall = float(match.group(1))
        what = match.group(2).decode(errors="replace").strip()
        if what.startswith("asset "):
            assets.append((wall, what[len("asset "):]))
        elif what.startswith("bridge call "):
            put("first bridge call", wall)
            out["last bridge call before paint"] = wall - started_ms  # trimmed below
        else:
            put(what, wall)
    match = TRACE_LINE.search(output)
    page = json.loads(match.group(1)) if match else {}
    for key in ("fetchStart", "responseEnd", "probe", "domInteractive", "domContentLoaded", "mounted",
                "firstFrame", "fcp"):
        if key in page:
            put(f"page: {key}", page[key])
    resources = page.get("resources", [])
    if resources:
        put("page: first resource requested", min(r[1] for r in resources))
        put("page: last resource received", max(r[2] for r in resources))
        out["page: resources before paint"] = len(resources)
    fcp = page.get("fcp")
    if assets:
        put("shell: entry document requested", assets[0][0])
        before = [a for a in assets if fcp is None or a[0] <= fcp]
        if len(before) > 1:
            put("shell: second file requested", before[1][0])
            put("shell: last file requested before paint", before[-1][0])
        out["shell: files requested before paint"] = len(before)
    if fcp is not None and "last bridge call before paint" in out:
        calls = [float(m.group(1)) for m in MARK_LINE.finditer(output)
                 if m.group(2).startswith(b"bridge call ") and float(m.group(1)) <= fcp]
        if calls:
            out["last bridge call before paint"] = calls[-1] - started_ms
        else:
            del out["last bridge call before paint"]
    for seen, name in children:
        put(f"process seen: {name}", seen)
    return out


COUNTS = ("page: resources before paint", "shell: files requested before paint")


def report(traces):
    """Markdown: the median offset of each milestone per program, in time order."""
    lines = ["### Where the time goes", "",
             "Median offsets from spawning the process (ms) over the counted runs; the shell with "
             "`--log-startup`, the page's figures from the probe (its inline script in the head, "
             "DOMContentLoaded, the sign-in screen's `main` element in the DOM, the first animation "
             "frame after it, first contentful paint), child processes as first seen (polled every "
             f"{POLL_S * 1000:.0f} ms). Counts are medians too.", ""]
    for name, runs in traces.items():
        if not runs:
            continue
        keys = {k for run in runs for k in run}
        rows = []
        for key in keys:
            values = [run[key] for run in runs if key in run]
            if len(values) * 2 < len(runs):
                continue  # seen in fewer than half of the runs
            rows.append((statistics.median(values), key, len(values)))
        rows.sort(key=lambda row: (row[1] in COUNTS, row[0]))
        lines += [f"{name}:", "", "| milestone | ms | runs |", "|---|---:|---:|"]
        for value, key, count in rows:
            lines.append(f"| {key} | {value:.0f} | {count} |")
        lines.append("")
    return lines
