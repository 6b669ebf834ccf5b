// The live-call codec in Node: the microphone encoder's cost per 128-sample render quantum
// against the 2.67 ms a quantum lasts at 48 kHz, and the throughput of decoding received
// frames (parsing, base64 and μ-law). The interface's own modules are bundled first.
// Run from ui/ (whose node_modules it uses):  node ../bench/calls/codec.mjs
// Prints `QB-CODEC {json}`.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, '../../ui');
const { build } = await import(pathToFileURL(path.join(ui, 'node_modules/rolldown/dist/index.mjs')).href);

const out = mkdtempSync(path.join(tmpdir(), 'quorbell-codec-'));
let modules;
try {
  await build({
    input: { codec: path.join(here, 'codec-entry.ts') },
    output: { dir: out, format: 'esm' },
    logLevel: 'silent'
  });
  modules = await import(pathToFileURL(path.join(out, 'codec.js')).href);
} finally {
  rmSync(out, { recursive: true, force: true });
}
const { MicrophoneEncoder, readAudioFrame, decodeMulawInto, encodeBase64 } = modules;

const QUANTUM = 128;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Nanoseconds per quantum, median of `rounds` rounds of `quanta` quanta each. */
function encoderCost(rate, rounds = 15, quanta = 20_000) {
  // Five seconds of speech-like input: two tones and a little noise, cycled through.
  const input = new Float32Array(rate * 5);
  let seed = 1;
  for (let i = 0; i < input.length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    input[i] = 0.4 * Math.sin((2 * Math.PI * 220 * i) / rate) + 0.2 * Math.sin((2 * Math.PI * 1870 * i) / rate) + ((seed / 2 ** 32) - 0.5) * 0.05;
  }
  const blocks = input.length / QUANTUM;
  let packets = 0;
  const encoder = new MicrophoneEncoder(rate, () => packets++);
  const times = [];
  for (let round = 0; round <= rounds; round++) {
    const start = process.hrtime.bigint();
    for (let q = 0; q < quanta; q++) {
      const at = (q % blocks) * QUANTUM;
      encoder.process(input.subarray(at, at + QUANTUM));
    }
    const ns = Number(process.hrtime.bigint() - start) / quanta;
    if (round > 0) times.push(ns); // the first round warms the JIT up
  }
  const budgetNs = (QUANTUM / rate) * 1e9;
  const perQuantum = median(times);
  return { rate, nsPerQuantum: Math.round(perQuantum), budgetNs: Math.round(budgetNs), percentOfBudget: (perQuantum / budgetNs) * 100, packets };
}

/** Received frames decoded per second: JSON, base64 and μ-law into a float buffer. */
function decoderThroughput(frameBytes = 160, rounds = 9, frames = 50_000) {
  const bytes = Uint8Array.from({ length: frameBytes }, (_, i) => (i * 37) & 0xff);
  const text = JSON.stringify({ track: 'inbound', payload: encodeBase64(bytes) });
  const samples = new Float32Array(frameBytes);
  const rates = [];
  const decodeOnly = [];
  for (let round = 0; round <= rounds; round++) {
    let start = process.hrtime.bigint();
    for (let f = 0; f < frames; f++) {
      const frame = readAudioFrame(text);
      decodeMulawInto(frame.bytes, samples);
    }
    let s = Number(process.hrtime.bigint() - start) / 1e9;
    if (round > 0) rates.push(frames / s);
    start = process.hrtime.bigint();
    for (let f = 0; f < frames; f++) decodeMulawInto(bytes, samples);
    s = Number(process.hrtime.bigint() - start) / 1e9;
    if (round > 0) decodeOnly.push((frames * frameBytes) / s);
  }
  const framesPerSecond = median(rates);
  return {
    frameBytes,
    framesPerSecond: Math.round(framesPerSecond),
    // A live session receives 50 frames a second per track.
    realTimeFactor: Math.round(framesPerSecond / 100),
    mulawBytesPerSecond: Math.round(median(decodeOnly))
  };
}

const report = {
  node: process.version,
  encoder: [encoderCost(48_000), encoderCost(44_100)],
  decoder: [decoderThroughput(160), decoderThroughput(3072, 9, 5000)]
};
console.log(`QB-CODEC ${JSON.stringify(report)}`);
