"""Call log and live-call codec benchmarks, run by bench.py (part "call-log").

1. The codec (bench/calls/codec.mjs, in Node over the interface's own modules): the microphone
   encoder's cost per 128-sample render quantum against the quantum's length (2.67 ms at
   48 kHz), and received frames decoded per second.
2. The call log page (bench/calls/, the interface's CallHistory.svelte on a stand-in service)
   in the shell (quorbell-calls-bench, the page embedded) and in Chromium --app (the same build
   served over loopback): opening a history of 1,000 calls, appending the last 25 of them
   with "Load earlier calls", and scrolling the history to its end one view at a time. The page
   logs `QB-CALLS {json}`.
"""

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import bench

CALLS_LINE = re.compile(rb"QB-CALLS (\{[^\r\n]*\})")
CODEC_LINE = re.compile(r"QB-CODEC (\{.*\})")
OPEN_GOAL_MS = 100
ENCODER_GOAL_PERCENT = 1.0
HERE = Path(__file__).resolve().parent


def run_codec():
    ui = HERE.parent / "ui"
    out = subprocess.run(["node", str(HERE / "calls" / "codec.mjs")], cwd=ui, check=True,
                         capture_output=True, text=True, timeout=300).stdout
    match = CODEC_LINE.search(out)
    if not match:
        raise RuntimeError(f"the codec benchmark printed no report:\n{out[-1500:]}")
    return json.loads(match.group(1))


def run_calls(build, procs):
    print("  codec…", file=sys.stderr)
    codec = run_codec()
    shell = build / "bench" / "quorbell-calls-bench"
    page = build / "bench" / "bench-calls"
    pages = {}
    with bench.bench_desktop(procs, page, "quorbell-calls-") as (scratch, _xvfb, base, chromium_argv):
        variants = {
            "shell": lambda root: ([str(shell), "--log-console"], bench.fresh_env(base, root)),
            "chromium --app": lambda root: (chromium_argv(root), bench.fresh_env(base, root)),
        }
        for index, (name, start) in enumerate(variants.items()):
            root = scratch / f"calls-{index}"
            argv, env = start(root)
            try:
                report = bench.capture_render(procs, argv, env, CALLS_LINE)
            finally:
                shutil.rmtree(root, ignore_errors=True)
            if "error" in report:
                raise RuntimeError(f"the call log page failed in {name}: {report['error']}")
            pages[name] = report
            print(f"  {name}: 1,000 calls open in {report['open']['median_layout_ms']:.1f} ms", file=sys.stderr)
    return {"codec": codec, "pages": pages}


def report_calls(results):
    verdict = lambda ok: "met" if ok else "NOT met"
    codec, pages = results["codec"], results["pages"]
    lines = ["## Call log and live-call audio", "",
             f"Codec in Node {codec['node']}, the interface's own modules (`MicrophoneEncoder`, "
             "`readAudioFrame`, `decodeMulawInto`); median of the rounds after a warm-up.", "",
             "| microphone encoder | per 128-sample quantum | quantum length | share |", "|---|---:|---:|---:|"]
    for enc in codec["encoder"]:
        lines.append(f"| {enc['rate']:,} Hz | {enc['nsPerQuantum'] / 1000:.2f} µs | "
                     f"{enc['budgetNs'] / 1e6:.2f} ms | **{enc['percentOfBudget']:.3f} %** |")
    worst = max(enc["percentOfBudget"] for enc in codec["encoder"])
    lines += ["", f"Goal: ≤ {ENCODER_GOAL_PERCENT:g} % of the quantum → {verdict(worst <= ENCODER_GOAL_PERCENT)}.", "",
              "| received frames | frames/s | × real time (2 tracks) | μ-law bytes/s |", "|---|---:|---:|---:|"]
    for dec in codec["decoder"]:
        lines.append(f"| {dec['frameBytes']:,} bytes (JSON, base64, μ-law) | {dec['framesPerSecond']:,} | "
                     f"{dec['realTimeFactor']:,}× | {dec['mulawBytesPerSecond'] / 1e6:.0f} M |")
    lines += ["", "Opening a call history of 1,000 calls (bench/calls/, `CallHistory.svelte` on a stand-in "
              "service that answers at once; the list draws only the rows near its view): from mounting "
              "to the rows being in the document, to the layout that follows, and to the next frame; "
              "median of 7 runs after a warm-up.", "",
              "| program | view | rows drawn | in the document | layout | next frame |", "|---|---:|---:|---:|---:|---:|"]
    for name, report in pages.items():
        opened = report["open"]
        view = "×".join(str(n) for n in report.get("viewport", []))
        lines.append(f"| {name} | {view} | {opened.get('rows_drawn', '?')} | {opened['median_drawn_ms']:.1f} ms | "
                     f"**{opened['median_layout_ms']:.1f} ms** | {opened['median_frame_ms']:.1f} ms |")
    lines += ["", "Appending the last page (25 calls) with \"Load earlier calls\" to 975 listed, from the press "
              "to the layout: " + ", ".join(f"{name} {r['earlier']['median_ms']:.1f} ms" for name, r in pages.items()) + "."]
    lines += ["", "Scrolling the 1,000 calls to the end one view at a time, from the scroll to the layout of the "
              "rows drawn for the new view (median / p95 / max of the steps): " +
              ", ".join(f"{name} {r['scroll']['median_ms']:.1f} / {r['scroll']['p95_ms']:.1f} / "
                        f"{r['scroll']['max_ms']:.1f} ms over {r['scroll']['steps']} steps"
                        for name, r in pages.items() if "scroll" in r) + "."]
    lines += ["", f"Goal: ≤ {OPEN_GOAL_MS} ms to the layout of the opened history → " +
              ", ".join(f"{name} {verdict(r['open']['median_layout_ms'] <= OPEN_GOAL_MS)}" for name, r in pages.items()) + ".",
              "", "All runs (rows drawn / layout ms):", ""]
    for name, report in pages.items():
        lines.append(f"- {name}: " + ", ".join(f"{r['drawn']:.0f}/{r['layout']:.0f}" for r in report["open"]["runs"]))
    lines.append("")
    return lines
