"""Speech recognition and PDF extraction: runs speech_bench on two cores and reports it."""

import json
import subprocess


def run_speech(build):
    exe = build / "bench" / "speech_bench"
    out = subprocess.run(["taskset", "-c", "0,1", str(exe)], check=True, capture_output=True,
                         timeout=1800).stdout
    return json.loads(out)


def report_speech(result):
    chosen, other, pdf = result["chosen"], result["other"], result["pdf"]
    lines = ["## Speech recognition", "",
             f"{chosen['utterances']} espeak-ng utterances ({chosen['words']} words, "
             f"{chosen['audio_seconds']:.0f} s of audio with a second of silence after each): 8 "
             "sentences in 3 voices at 140 and 175 words a minute, fed in 100 ms chunks as the "
             "listening socket does, pinned to two cores (`taskset -c 0,1`).", "",
             "| recogniser | WER | real-time factor, one stream | each of two streams at once | "
             "end of speech to its final words (median / longest) |",
             "|---|---:|---:|---:|---:|",
             f"| {chosen['name']} (chosen) | {chosen['wer'] * 100:.1f} % | "
             f"{chosen['rtf_one_stream']:.2f} | {chosen['rtf_two_streams']:.2f} | "
             f"{chosen['final_wait_p50'] * 1000:.0f} / {chosen['final_wait_max'] * 1000:.0f} ms |"]
    if other.get("measured"):
        lines.append(f"| {other['name']} | {other['wer'] * 100:.1f} % | "
                     f"{other['rtf_one_stream']:.2f} | {other['rtf_two_streams']:.2f} | "
                     f"{other['final_wait_p50'] * 1000:.0f} / {other['final_wait_max'] * 1000:.0f} ms |")
    else:
        lines.append(f"| {other['name']} | not measured: {other['reason']} | | | |")
    lines += ["", "By voice and speed (chosen): " + ", ".join(
        f"{k} {v['errors'] / v['words'] * 100:.0f} %" for k, v in chosen["by_voice"].items()), ""]
    lines += ["## PDF text extraction", "",
              f"A {pdf['pdf_mib']:.1f} MiB PDF of {pdf['pages']} pages (text and a picture on "
              "each), best of 3: the service's extraction, which stops once it has its text "
              f"limit, took {pdf['service_seconds'] * 1000:.0f} ms for "
              f"{pdf['service_text_bytes']:,} bytes of text; poppler over every page took "
              f"{pdf['all_pages_seconds'] * 1000:.0f} ms for {pdf['all_pages_text_bytes']:,} bytes "
              f"({pdf['all_pages_mib_per_second']:.1f} MiB of PDF a second).", ""]
    return lines
