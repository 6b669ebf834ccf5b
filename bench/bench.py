#!/usr/bin/env python3
"""Side-by-side benchmarks of the desktop shell.

  bench.py BUILD_DIR [--runs N] [--only service|serving|startup|render|calls|call-log|voice-call|speech]...

0. Service: the local service's workspace documents under 50 concurrent keep-alive clients
   (service_bench, which starts the real executable): writes on 50 accounts and on one document,
   and reads during a write storm, each beside the one-client figure of the same run.
1. Serving: AssetResolver::serve() against bare Brotli decompression (serve_bench).
2. Sizes: the executable and the embedded table.
3. Start-up: first contentful paint and total PSS of the shell (quorbell-bench, whose table
   carries a probe that logs `QB-FCP <epoch ms>`) against Chromium in --app mode on the same
   interface copy served over loopback, under a private Xvfb, median of N runs after a warm-up;
   with the medians of each start-up milestone (startup_trace: the shell's --log-startup lines,
   the probe's page trace, child processes as they appear).
4. Rendering: the render benchmark page (render/, the interface's own reply-rendering modules)
   in the shell (quorbell-render-bench, the page embedded) and in Chromium --app (the same build
   served over loopback): opening a conversation of 2,000 messages, drawing earlier messages as
   the reader scrolls up, and a 20 KB Markdown reply growing in 200-character steps. The page
   times them and logs `QB-RENDER {json}`.
5. Call search: the local service answering a call-log search over 100,000 stored calls (its
   full-text index, through the router with a real session) against a plain LIKE scan of the
   same table (calls_search_bench).
6. Call log: the live-call codec in Node and opening a call history of 1,000 calls in the shell
   and in Chromium (calls_bench.py).
7. Voice call: in a simulated call, the end of the user's speech to the first synthesised audio
   of the reply (voice_call_bench, which starts the real executable).
8. Speech: the service's recogniser on an espeak-ng corpus (word error rate, real-time factor on
   two cores) beside the other candidate, and text extraction of a 10 MiB PDF (speech_bench.py).

Prints a Markdown report and writes it to BUILD_DIR/bench/results.md (results-PARTS.md with
--only). Every process it starts is
listed (by process group) in $QUORBELL_BENCH_PIDFILE, so that run.sh can clean up after a crash.
"""

import argparse
import contextlib
import functools
import http.server
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import calls_bench
import speech_bench
import startup_trace

FCP_LINE = re.compile(rb"QB-FCP (\d+(?:\.\d+)?)")
RENDER_LINE = re.compile(rb"QB-RENDER (\{[^\r\n]*\})")
RENDER_TIMEOUT_S = 240
LIST_GOAL_MS = 150
STEP_GOAL_MS = 8
PAINT_TIMEOUT_S = 30
SETTLE_S = 1.5
WINDOW = (1280, 820)  # the shell's default window size; Chromium gets the same


def fail(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(1)


# ---------------------------------------------------------------------------------------------
# Processes


class Processes:
    """Every process group this script starts, for cleanup on any exit."""

    def __init__(self, pidfile):
        self.pidfile = pidfile
        self.groups = set()

    def spawn(self, argv, **kwargs):
        proc = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self.groups.add(proc.pid)
        self._write()
        return proc

    def stop(self, proc, grace_s=3.0):
        """Ends proc, everything below it and its process group."""
        pids = descendants(proc.pid)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid in reversed(pids):
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + grace_s
            while time.monotonic() < deadline and any(alive(p) for p in pids):
                try:
                    proc.wait(timeout=0.05)
                except subprocess.TimeoutExpired:
                    pass
            if not any(alive(p) for p in pids):
                break
        try:
            proc.wait(timeout=grace_s)
        except subprocess.TimeoutExpired:
            pass
        self.groups.discard(proc.pid)
        self._write()

    def _write(self):
        if self.pidfile:
            Path(self.pidfile).write_text("".join(f"{g}\n" for g in sorted(self.groups)))


def alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"


def descendants(root):
    """root and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            ppid = int(Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    tree, i = [root], 0
    while i < len(tree):
        tree.extend(children.get(tree[i], []))
        i += 1
    return tree


def memory(pids):
    """(process name, PSS KiB, anonymous and shared-memory PSS KiB) for each process still there.

    The second figure leaves out mapped files (binaries, libraries, fonts), whose share of PSS
    depends on what else on the machine maps the same files."""
    rows = []
    for pid in pids:
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
            # Chromium rewrites its command line into one string, so search rather than split.
            kind = re.search(rb"--type=([\w-]+)", Path(f"/proc/{pid}/cmdline").read_bytes())
            name = f"{name} ({kind.group(1).decode()})" if kind else name
            rollup = Path(f"/proc/{pid}/smaps_rollup").read_text()
        except OSError:
            continue  # ended meanwhile
        fields = dict(line.split(":", 1) for line in rollup.splitlines()[1:])
        kib = {key: int(value.split()[0]) for key, value in fields.items()}
        rows.append((name, kib["Pss"], kib.get("Pss_Anon", 0) + kib.get("Pss_Shmem", 0)))
    return rows


def start_xvfb(procs, log):
    read_fd, write_fd = os.pipe()
    xvfb = procs.spawn(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_fd)
    # The number and its newline come in two writes; closing early would make the second fail.
    answer, deadline = b"", time.monotonic() + 15
    while not answer.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_fd], [], [], 0.1)
        if ready:
            chunk = os.read(read_fd, 64)
            if not chunk:
                break
            answer += chunk
    os.close(read_fd)
    number = answer.decode().strip()
    if not number.isdigit():
        fail("Xvfb did not start")
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(f"/tmp/.X11-unix/X{number}")
    except OSError as error:
        fail(f"Xvfb on :{number} does not accept connections: {error}")
    finally:
        probe.close()
    return xvfb, f":{number}"


def start_session_bus(procs, env):
    bus = procs.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"],
                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    ready, _, _ = select.select([bus.stdout], [], [], 10)
    address = bus.stdout.readline().decode().strip() if ready else ""
    if not address:
        fail("dbus-daemon did not start")
    return bus, address


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start_http(folder):
    handler = functools.partial(QuietHandler, directory=str(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def service_note(ui):
    """Whether the service address compiled into the interface answers: its first screen asks it
    before painting, so a service left running elsewhere on the machine changes what is measured."""
    pattern = re.compile(rb"VITE_QUORBELL_SERVICE_URL,.{0,3}(http://(127\.0\.0\.1|localhost):(\d+))")
    for script in sorted(ui.glob("_app/**/*.js")):
        match = pattern.search(script.read_bytes())
        if match:
            url, host, port = (g.decode() for g in match.groups())
            try:
                socket.create_connection((host, int(port)), timeout=1).close()
                return f"The interface's service address {url} answered when the runs began."
            except OSError:
                return f"Nothing listened on the interface's service address {url}."
    return ""


# ---------------------------------------------------------------------------------------------
# 0: the local service

SERVICE_GOALS = {"write_accounts": 10.0, "read_storm": 5.0}  # p99, ms


def run_service(build):
    exe = build / "bench" / "service_bench"
    backend = build / "backend" / "quorbell-backend"
    out = subprocess.run([str(exe), str(backend)], check=True, capture_output=True, timeout=600).stdout
    return json.loads(out)


def report_service(result):
    clients, readers = result["clients"], result["readers"]
    rows = [
        ("write", "one client, its own document", "write_single", None),
        ("write", f"{clients} clients on {clients} accounts", "write_accounts", "write_single"),
        ("write", f"{clients} clients on one document (read, change, write back)", "write_document",
         "write_single"),
        ("read", "one client, nothing else running", "read_single", None),
        ("read", f"{readers} readers while {clients} clients write to {clients} accounts", "read_storm",
         "read_single"),
    ]
    lines = ["## The local service under concurrent clients", "",
             "Milliseconds per request over keep-alive loopback connections (a write is the PUT "
             "that was accepted), against the one-client figure of the same run. The clients run "
             f"on {result['client_threads']} event-driven threads. Beside each: the service's "
             "processor time per request and the time its threads waited runnable for a processor "
             "(run-queue wait, all threads together), per request.", "",
             "| request | clients | count | p50 | p99 | p99 / one client | goal (p99) | requests/s "
             "| service CPU ms/request | run-queue wait ms/request |",
             "|---|---|---:|---:|---:|---:|---|---:|---:|---:|"]
    for kind, label, key, base in rows:
        row = result[key]
        ratio = f"{row['p99'] / result[base]['p99']:.1f}×" if base else "—"
        goal = SERVICE_GOALS.get(key)
        goal_text = "—" if goal is None else f"≤ {goal:g} ms: {'met' if row['p99'] <= goal else 'NOT met'}"
        lines.append(f"| {kind} | {label} | {row['count']} | {row['p50']:.2f} | {row['p99']:.2f} | "
                     f"{ratio} | {goal_text} | {row['requests_per_second']:.0f} | "
                     f"{row['service_cpu_ms_per_request']:.3f} | {row['service_wait_ms_per_request']:.3f} |")
    lines += ["", f"On one document {result['write_document']['conflicts']} writes were refused as "
              f"conflicts and sent again; the storm ran about "
              f"{result['read_storm']['writes_per_second']:.0f} writes per second. "
              f"Load average (1, 5, 15 min) before the runs {result['load_before']}, after "
              f"{result['load_after']}, on {result['processors']} processors: a run-queue wait "
              "well above the processor time means the machine, not the service, set the pace.", ""]
    return lines


# ---------------------------------------------------------------------------------------------
# 1 and 2: serving and sizes


def run_serving(build, repetitions):
    exe = build / "bench" / "serve_bench"
    out = subprocess.run(
        [str(exe), f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, timeout=600).stdout
    report = json.loads(out)
    medians, faults = {}, {}
    for row in report["benchmarks"]:
        if row.get("aggregate_name") == "median":
            name = re.sub(r"/min_time:[0-9.]+$", "", row["run_name"])
            medians[name] = row["cpu_time"]  # microseconds (the benchmarks' unit)
            if "faults" in row:
                faults[name] = row["faults"]
    return report["context"], medians, faults


def file_size(path):
    return path.stat().st_size


def stripped_size(path):
    strip = shutil.which("strip")
    if not strip:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "stripped"
        subprocess.run([strip, "-o", str(out), str(path)], check=True, timeout=60)
        return file_size(out)


# ---------------------------------------------------------------------------------------------
# 3: first paint and memory


def fresh_env(base_env, root):
    env = dict(base_env)
    env.pop("WAYLAND_DISPLAY", None)
    env["HOME"] = str(root / "home")
    for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"),
                      ("XDG_RUNTIME_DIR", "runtime")):
        env[name] = str(root / sub)
    for sub in ("home", "config", "data", "cache", "state", "runtime"):
        (root / sub).mkdir(mode=0o700, parents=True)
    return env


def measure_once(procs, argv, env):
    """Starts argv, waits for the probe's line and measures: (first paint ms, memory rows,
    milestones: see startup_trace)."""
    master, slave = pty.openpty()  # a terminal keeps the children's console output line-buffered
    started_ms = time.time() * 1000
    proc = procs.spawn(argv, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env)
    os.close(slave)
    watcher = startup_trace.ChildWatcher(proc.pid)
    output = bytearray()
    painted = None
    deadline = time.monotonic() + PAINT_TIMEOUT_S
    try:
        while painted is None and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                output += chunk
                match = FCP_LINE.search(output)
                if match:
                    painted = float(match.group(1))
            elif proc.poll() is not None:
                break
        if painted is None:
            tail = output[-1500:].decode(errors="replace")
            raise RuntimeError(f"{Path(argv[0]).name} showed no first paint within "
                               f"{PAINT_TIMEOUT_S} s (exit {proc.poll()}); output ends:\n{tail}")
        # Keep draining so that a chatty child never blocks on a full terminal.
        settle_until = time.monotonic() + SETTLE_S
        while time.monotonic() < settle_until:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    output += os.read(master, 65536)
                except OSError:
                    break
        rows = memory(descendants(proc.pid))
        children = watcher.stop()
        return painted - started_ms, rows, startup_trace.milestones(output, started_ms, children)
    finally:
        watcher.stop()
        procs.stop(proc)
        os.close(master)


@contextlib.contextmanager
def bench_desktop(procs, served, prefix):
    """A private X display and session bus with `served` on loopback HTTP, for the duration.

    Yields (scratch, xvfb, base_env, chromium_argv): a scratch folder, the Xvfb process, the
    environment programs start in, and chromium_argv(root), Chromium in --app mode on the served
    copy with its profile under root.
    """
    with tempfile.TemporaryDirectory(prefix=prefix) as scratch_dir:
        scratch = Path(scratch_dir)
        xvfb_log = open(scratch / "xvfb.log", "wb")
        xvfb, display = start_xvfb(procs, xvfb_log)
        base = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        bus, address = start_session_bus(procs, base)
        base["DBUS_SESSION_BUS_ADDRESS"] = address
        server = start_http(served)
        url = f"http://127.0.0.1:{server.server_address[1]}/"
        flags = [f"--app={url}", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--enable-logging=stderr",
                 "--v=0", f"--window-size={WINDOW[0]},{WINDOW[1]}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def chromium_argv(root):
            return ["chromium", f"--user-data-dir={root / 'profile'}", *flags]

        try:
            yield scratch, xvfb, base, chromium_argv
        finally:
            server.shutdown()
            procs.stop(bus)
            procs.stop(xvfb)


def run_startup(build, procs, runs):
    shell = build / "bench" / "quorbell-bench"
    ui = build / "bench" / "ui-fcp"
    note = service_note(ui)
    with bench_desktop(procs, ui, "quorbell-bench-") as (scratch, xvfb, base, chromium_argv):
        def shell_variant(extra_env):
            def start(root):
                env = fresh_env(base, root)
                env.update(extra_env)
                return [str(shell), "--log-console", "--log-startup"], env
            return start

        def chromium(root):
            return chromium_argv(root), fresh_env(base, root)

        variants = {
            "shell": shell_variant({}),
            "shell, compositing off": shell_variant({"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
            "chromium --app": chromium,
        }
        samples = {name: [] for name in variants}
        traces = {name: [] for name in variants}
        breakdown = {}
        for run in range(runs + 1):  # run 0 warms the caches and is not counted
            for index, (name, start) in enumerate(variants.items()):
                for attempt in (1, 2):  # one retry, for a start-up that went astray
                    if xvfb.poll() is not None:
                        raise RuntimeError("Xvfb ended:\n" + (scratch / "xvfb.log").read_text()[-1500:])
                    root = scratch / f"run{run}-{index}-{attempt}"
                    argv, env = start(root)
                    try:
                        fcp, rows, trace = measure_once(procs, argv, env)
                        break
                    except RuntimeError as error:
                        if attempt == 2:
                            raise
                        print(f"  {name}: retrying after: {error}", file=sys.stderr)
                    finally:
                        shutil.rmtree(root, ignore_errors=True)
                pss = sum(row[1] for row in rows)
                anon = sum(row[2] for row in rows)
                if run > 0:
                    samples[name].append((fcp, pss, anon))
                    traces[name].append(trace)
                breakdown[name] = rows
                print(f"  run {run}{' (warm-up)' if run == 0 else ''}: {name}: "
                      f"first paint {fcp:.0f} ms, PSS {pss / 1024:.0f} MiB, "
                      f"without files {anon / 1024:.0f} MiB "
                      f"({len(rows)} processes)", file=sys.stderr)
    return samples, breakdown, traces, note


# ---------------------------------------------------------------------------------------------
# 4: rendering


def capture_render(procs, argv, env, line=RENDER_LINE):
    """Starts argv and returns the page's report (a dict) from the first match of `line`."""
    master, slave = pty.openpty()
    proc = procs.spawn(argv, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env)
    os.close(slave)
    output = bytearray()
    deadline = time.monotonic() + RENDER_TIMEOUT_S
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                output += chunk
                match = line.search(output)
                if match:
                    return json.loads(match.group(1))
            elif proc.poll() is not None:
                break
        tail = output[-1500:].decode(errors="replace")
        raise RuntimeError(f"{Path(argv[0]).name} gave no render report within {RENDER_TIMEOUT_S} s "
                           f"(exit {proc.poll()}); output ends:\n{tail}")
    finally:
        procs.stop(proc)
        os.close(master)


def run_render(build, procs):
    shell = build / "bench" / "quorbell-render-bench"
    page = build / "bench" / "bench-render"
    results = {}
    with bench_desktop(procs, page, "quorbell-render-") as (scratch, _xvfb, base, chromium_argv):
        variants = {
            "shell": lambda root: ([str(shell), "--log-console"], fresh_env(base, root)),
            "chromium --app": lambda root: (chromium_argv(root), fresh_env(base, root)),
        }
        for index, (name, start) in enumerate(variants.items()):
            root = scratch / f"render-{index}"
            argv, env = start(root)
            try:
                report = capture_render(procs, argv, env)
            finally:
                shutil.rmtree(root, ignore_errors=True)
            if "error" in report:
                raise RuntimeError(f"the render page failed in {name}: {report['error']}")
            results[name] = report
            lst, stream = report["list"], report["stream"]
            print(f"  {name}: list {lst['median_ms']:.1f} ms, step median {stream['median_ms']:.2f} ms, "
                  f"p95 {stream['p95_ms']:.2f} ms", file=sys.stderr)
    return results


# ---------------------------------------------------------------------------------------------
# Report


CALLS_GOAL_MS = 20


def run_calls(build):
    exe = build / "bench" / "calls_search_bench"
    out = subprocess.run([str(exe), "--calls", "100000", "--rounds", "15"], check=True,
                         capture_output=True, timeout=900).stdout
    return json.loads(out)


def report_calls(result):
    lines = ["## Call-log search", "",
             f"{result['calls']:,} stored calls of one account (filled in {result['fill_seconds']:.1f} s), "
             f"{result['rounds']} rounds per query. *service* is GET `/app/telephony/calls?q=` through "
             "the router with a session (full-text index, accents and case folded, word prefixes, "
             "page of 25 with the calls' actions, as JSON); *LIKE* is the same page from a plain "
             "`LIKE '%word%'` scan over names, numbers, summaries and transcripts in the same order "
             "(SQL only, no JSON).", "",
             "| query | service p50 | service p95 | rows | LIKE p50 | LIKE p95 | rows |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for r in result["queries"]:
        lines.append(f"| `{r['q']}` | {r['service_p50']:.2f} ms | {r['service_p95']:.2f} ms | "
                     f"{r['service_rows']} | {r['like_p50']:.2f} ms | {r['like_p95']:.2f} ms | "
                     f"{min(r['like_rows'], 25)} |")
    p95 = result["service_p95"]
    lines += ["", f"All queries: service p95 {p95:.2f} ms (p50 {result['service_p50']:.2f} ms), LIKE p95 "
              f"{result['like_p95']:.2f} ms (p50 {result['like_p50']:.2f} ms). Target: service p95 ≤ "
              f"{CALLS_GOAL_MS} ms → {'met' if p95 <= CALLS_GOAL_MS else 'NOT met'}.", "",
              "LIKE stops early when a word is common among the newest calls; it reads the whole "
              "table for a rare word, and misses accented or differently cased names.", ""]
    return lines


def run_voice_call(build):
    exe = build / "bench" / "voice_call_bench"
    backend = build / "backend" / "quorbell-backend"
    out = subprocess.run([str(exe), str(backend), "30"], check=True, capture_output=True, timeout=600).stdout
    return json.loads(out)


def report_voice_call(result):
    total, first, speak = result["first_audio"], result["first_sentence"], result["speak"]
    heard = result.get("recognition_wait")
    goal = result["goal_ms"]
    lines = ["## Voice call: the end of the user's speech to the first audio of the reply", "",
             "A simulated inbound call against the real service over loopback. The recogniser's "
             "wait: a question spoken by espeak-ng and then silence streamed in real time, 100 ms a "
             "message, to `/api/call-listen` as WAV, fragmented MP4/AAC and WebM/Opus, from the end "
             "of the speech to the frame that ends the utterance. The reply: POST `/app/call` \"reply\", the event stream read to the first "
             f"complete sentence, POST \"speak\" with it and the whole WAV read ({result['rounds']} rounds).",
             "", "| step | p50 | p95 | max |", "|---|---:|---:|---:|"]
    row = lambda name, s: f"| {name} | {s['p50']:.1f} ms | {s['p95']:.1f} ms | {s['max']:.1f} ms |"
    by_format = result.get("recognition_wait_by_format") or {"wav": heard}
    for name, wait in by_format.items():
        if wait:
            rounds = wait.get("rounds", result["recognition_rounds"])
            lines.append(row(f"recogniser's wait for the end, {name} ({rounds} rounds)", wait))
    lines += [row("first sentence of the reply", first), row("its speech synthesised", speak),
              row("reply to first audio", total), ""]
    waits = [w for w in by_format.values() if w]
    if waits:
        p50 = max(w["p50"] for w in waits) + total["p50"]
        p95 = max(w["p95"] for w in waits) + total["p95"]
        lines.append(f"End of speech to first audio: about {p50:.0f} ms (p50), {p95:.0f} ms (p95, the sum "
                     f"of both p95, the slowest format). Goal ≤ {goal} ms → {'met' if p95 <= goal else 'NOT met'}.")
    else:
        lines.append("The recogniser ended no utterance; only the reply's part was measured.")
    return lines + [""]


def fmt_bytes(n):
    return f"{n:,} B ({n / 1024:.1f} KiB)" if n < 1 << 20 else f"{n:,} B ({n / (1 << 20):.2f} MiB)"


def report_serving(context, medians, faults):
    lines = ["## Serving the embedded interface", "",
             "CPU time, median of the repetitions. *serve* is `AssetResolver::serve(path)`; *bare* is "
             "`BrotliDecoderDecompress` of the same bytes into a buffer allocated once.", "",
             "| what | serve | bare | serve/bare |", "|---|---:|---:|---:|"]
    serve_all, bare_all = medians["serve/all"], medians["bare/all"]
    lines.append(f"| every document once ({context['documents']} documents) | {serve_all:.1f} µs | "
                 f"{bare_all:.1f} µs | **{serve_all / bare_all:.2f}×** |")
    docs = sorted((n[len("serve"):] for n in medians if n.startswith("serve/") and n != "serve/all"))
    serve_sum = sum(medians["serve" + d] for d in docs)
    bare_sum = sum(medians["bare" + d] for d in docs)
    lines.append(f"| sum of the per-document medians | {serve_sum:.1f} µs | {bare_sum:.1f} µs | "
                 f"{serve_sum / bare_sum:.2f}× |")
    for doc in docs:
        s, b = medians["serve" + doc], medians["bare" + doc]
        lines.append(f"| `{doc}` | {s:.2f} µs | {b:.2f} µs | {s / b:.2f}× |")
    lines += ["", f"Target: serve/bare ≤ 1.2× for every document once → "
              f"{'met' if serve_all / bare_all <= 1.2 else 'NOT met'}.", "",
              f"Page faults per pass over every document: serve {faults.get('serve/all', 0):.2f}, "
              f"bare {faults.get('bare/all', 0):.2f}. A fault in serve means the allocator gave the "
              f"freed body back to the system and faulted fresh pages in for the next one "
              f"(MALLOC_TOP_PAD_=4194304 removes it, and a few per cent of serve's time with it).",
              ""]
    return lines, serve_all / bare_all


def report_sizes(build, context):
    exe = build / "shell" / "quorbell"
    lines = ["## Sizes", "", "| what | size |", "|---|---:|"]
    if exe.exists():
        lines.append(f"| `quorbell` executable (as built) | {fmt_bytes(file_size(exe))} |")
        stripped = stripped_size(exe)
        if stripped is not None:
            lines.append(f"| `quorbell` executable, stripped | {fmt_bytes(stripped)} |")
    else:
        lines.append("| `quorbell` executable | not built |")
    packed, raw = int(context["compressed_bytes"]), int(context["raw_bytes"])
    limit = re.search(r"^QUORBELL_ASSET_TABLE_LIMIT:\w+=(\d+)$",
                      (build / "CMakeCache.txt").read_text(), re.MULTILINE)
    if limit:
        within = "within it" if packed <= int(limit.group(1)) else "OVER it"
        lines.append(f"| asset table limit (the build fails above it) | {int(limit.group(1)):,} B, "
                     f"{within} |")
    lines += [f"| asset table, compressed (Brotli) | {fmt_bytes(packed)} |",
              f"| asset table, raw | {fmt_bytes(raw)} |",
              f"| asset table, documents | {context['documents']} |",
              f"| compression ratio | {raw / packed:.2f}× |", ""]
    return lines


def report_startup(samples, breakdown, traces, runs, note):
    peer = "chromium --app"
    median = {n: [statistics.median(s[i] for s in v) for i in range(3)] for n, v in samples.items()}
    fcp_peer, pss_peer, anon_peer = median[peer]
    lines = ["## First contentful paint and memory", "",
             f"Xvfb 1920×1080×24, window {WINDOW[0]}×{WINDOW[1]}, fresh profile and XDG folders for "
             f"each run; median of {runs} runs after one warm-up, the programs taking turns. First "
             f"paint is from spawning the process to the page's first-contentful-paint entry. Memory "
             f"is summed over the process and all its children {SETTLE_S} s after the paint: PSS, and "
             f"PSS without mapped files (anonymous and shared memory), which other programs on the "
             f"machine cannot change: a library's pages count less when another program maps it "
             f"too. {note}", "",
             "| program | first paint | ×Chromium | PSS | ×Chromium | PSS without files | ×Chromium "
             "| processes |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, (fcp, pss, anon) in median.items():
        lines.append(f"| {name} | {fcp:.0f} ms | {fcp / fcp_peer:.2f}× | {pss / 1024:.0f} MiB | "
                     f"{pss / pss_peer:.2f}× | {anon / 1024:.0f} MiB | {anon / anon_peer:.2f}× | "
                     f"{len(breakdown[name])} |")
    lines += ["", "Targets against Chromium: first paint ≤ 1.0× (goal 0.8×), PSS ≤ 0.6×.", ""]
    for name, (fcp, pss, _) in median.items():
        if name != peer:
            verdict = lambda ok: "met" if ok else "NOT met"
            lines.append(f"- {name}: first paint {verdict(fcp <= fcp_peer)}"
                         f"{' (and the goal)' if fcp <= 0.8 * fcp_peer else ''}, "
                         f"PSS {verdict(pss <= 0.6 * pss_peer)}")
    lines += ["", "All runs (first paint ms / PSS MiB / without files MiB):", ""]
    for name, values in samples.items():
        lines.append(f"- {name}: " + ", ".join(f"{f:.0f}/{p / 1024:.0f}/{a / 1024:.0f}"
                                               for f, p, a in values))
    lines += ["", "By process in the last run (PSS / without files, MiB):", ""]
    for name, rows in breakdown.items():
        parts = sorted(rows, key=lambda row: -row[1])
        lines.append(f"- {name}: " + ", ".join(f"{n} {p / 1024:.0f}/{a / 1024:.0f}"
                                               for n, p, a in parts))
    lines.append("")
    return lines + startup_trace.report(traces)


def report_render(results):
    verdict = lambda ok: "met" if ok else "NOT met"
    any_report = next(iter(results.values()))
    lst, stream = any_report["list"], any_report["stream"]
    lines = ["## Rendering", "",
             f"The render benchmark page (bench/render/) draws with the interface's own code: "
             f"`layoutConversation` and `MessageList.svelte` (the thread's window of newest messages and "
             f"its scrolling), `MarkdownBlock.svelte` and through it `createReplyRenderer`: a whole render "
             f"(`renderReply`, Markdown then the sanitiser) for a finished reply, block by block while a "
             f"reply streams. Window {WINDOW[0]}×{WINDOW[1]} under Xvfb; figures are `performance.now()` "
             f"in the page, up to the layout forced by reading geometry.", "",
             f"- **List**: a conversation of {lst['messages']:,} messages ({lst['characters']:,} characters "
             f"of text) opened in an empty thread, which draws its newest {lst['drawn']} and scrolls to the "
             f"end; median of {len(lst['runs'])} runs after one warm-up. *Frame* is up to the next animation "
             f"frame; *renderReply, every reply* is Markdown and sanitising of all replies of the "
             f"conversation without the page, what drawing every message would cost at least.",
             f"- **Earlier**: with the thread open, the view at the top of what is drawn: each step draws "
             f"earlier messages above, keeping the reader's place ({lst['earlier']['steps']} steps, up to "
             f"{lst['earlier']['drawn_after']:,} messages drawn; *shift* is how far the message in view moved).",
             f"- **Stream**: a {stream['reply_chars']:,}-character reply growing by {stream['step_chars']} "
             f"characters while it streams (fade-in on), as the newest reply of a conversation of "
             f"{lst['messages']:,} messages that every step hands down whole in new objects (as a reload "
             f"from the service does), one step per animation frame; "
             f"{stream['steps']} steps over {stream['passes']} passes after one warm-up pass. *Whole render* "
             f"is `renderReply` of the reply so far, what each step cost before streamed replies were "
             f"drawn block by block.", "",
             "| program | list | list, frame | list, renderReply, every reply | earlier, median / p95 | "
             "earlier, shift | step median | step p95 | step max | step, whole render (median / p95) | "
             "timer step |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name, report in results.items():
        lst, stream = report["list"], report["stream"]
        lines.append(f"| {name} | {lst['median_ms']:.1f} ms | {lst['median_frame_ms']:.1f} ms | "
                     f"{lst['median_render_reply_only_ms']:.1f} ms | "
                     f"{lst['earlier']['median_ms']:.1f} / {lst['earlier']['p95_ms']:.1f} ms | "
                     f"{lst['earlier']['max_anchor_shift_px']:.0f} px | {stream['median_ms']:.2f} ms | "
                     f"{stream['p95_ms']:.2f} ms | {stream['max_ms']:.2f} ms | "
                     f"{stream['render_reply_only_median_ms']:.2f} / {stream['render_reply_only_p95_ms']:.2f} ms | "
                     f"{report['timer_resolution_ms']} ms |")
    lines += ["", f"Goals: list ≤ {LIST_GOAL_MS} ms, each step ≤ {STEP_GOAL_MS} ms (median and p95).", ""]
    for name, report in results.items():
        lst, stream = report["list"], report["stream"]
        lines.append(f"- {name}: list {verdict(lst['median_ms'] <= LIST_GOAL_MS)}, step median "
                     f"{verdict(stream['median_ms'] <= STEP_GOAL_MS)}, step p95 "
                     f"{verdict(stream['p95_ms'] <= STEP_GOAL_MS)}")
    lines += ["", "List runs (layout / frame ms):", ""]
    for name, report in results.items():
        lines.append(f"- {name}: " + ", ".join(f"{r['layout']:.0f}/{r['frame']:.0f}" for r in report["list"]["runs"]))
    lines.append("")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("QUORBELL_BENCH_RUNS", 7)))
    parser.add_argument("--repetitions", type=int, default=5, help="serving benchmark repetitions")
    parser.add_argument("--only", choices=["service", "serving", "startup", "render", "calls", "call-log", "voice-call", "speech"], action="append",
                        help="run only these parts (repeatable); default all")
    args = parser.parse_args()
    build = args.build.resolve()
    if args.runs < 5:
        fail("use at least 5 runs")

    procs = Processes(os.environ.get("QUORBELL_BENCH_PIDFILE"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    try:
        parts = set(args.only or ["service", "serving", "startup", "render", "calls", "call-log", "voice-call", "speech"])
        context = medians = faults = samples = render = calls = call_log = service = voice_call = None
        speech = None
        if "service" in parts:
            print("The local service under concurrent clients…", file=sys.stderr)
            service = run_service(build)
        if parts & {"serving", "startup"}:  # the sizes read the serving benchmark's context
            print("Serving benchmark…", file=sys.stderr)
            context, medians, faults = run_serving(build, args.repetitions)
        if "startup" in parts:
            print("First paint and memory…", file=sys.stderr)
            samples, breakdown, traces, note = run_startup(build, procs, args.runs)
        if "render" in parts:
            print("Rendering…", file=sys.stderr)
            render = run_render(build, procs)
        if "calls" in parts:
            print("Call-log search…", file=sys.stderr)
            calls = run_calls(build)
        if "call-log" in parts:
            print("Call log and codec…", file=sys.stderr)
            call_log = calls_bench.run_calls(build, procs)
        if "voice-call" in parts:
            print("Voice call reply latency…", file=sys.stderr)
            voice_call = run_voice_call(build)
        if "speech" in parts:
            print("Speech recognition and PDF extraction…", file=sys.stderr)
            speech = speech_bench.run_speech(build)
    except RuntimeError as error:
        fail(str(error))
    except subprocess.CalledProcessError as error:
        fail(f"{error.cmd[0]} failed with status {error.returncode}")
    finally:
        for group in list(procs.groups):
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass

    sections = []
    if service is not None:
        sections += report_service(service)
    if context is not None:
        sections += report_serving(context, medians, faults)[0] + report_sizes(build, context)
    if samples is not None:
        sections += report_startup(samples, breakdown, traces, args.runs, note)
    if render is not None:
        sections += report_render(render)
    if calls is not None:
        sections += report_calls(calls)
    if call_log is not None:
        sections += calls_bench.report_calls(call_log)
    if voice_call is not None:
        sections += report_voice_call(voice_call)
    if speech is not None:
        sections += speech_bench.report_speech(speech)
    text = "\n".join(["# Quorbell desktop benchmarks", "",
                      f"{time.strftime('%Y-%m-%d %H:%M %Z')}, {os.cpu_count()} CPUs, "
                      f"build `{build}`", "", *sections])
    print(text)
    name = "results.md" if not args.only else "results-" + "-".join(sorted(parts)) + ".md"
    (build / "bench" / name).write_text(text + "\n")


if __name__ == "__main__":
    main()
