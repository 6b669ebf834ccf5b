// A fake microphone for the flows: Chromium is launched with its fake capture device fed a WAV
// file that espeak-ng speaks at test time. `microphoneTest` is the flows' `test` with such a
// browser; every worker speaks its sentence once into its own temporary folder.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from './fixtures';

/** What the fake microphone says, between stretches of silence. */
export const SPOKEN_SENTENCE = 'Please call me back tomorrow morning.';

export interface SpokenAudio {
  /** The WAV file the fake microphone plays (in a loop). */
  path: string;
  text: string;
}

interface PcmWave {
  /** The `fmt ` chunk as found. */
  format: Buffer;
  sampleRate: number;
  blockAlign: number;
  samples: Buffer;
}

/** Reads the format and sample data of a PCM WAV file. */
export function readWave(bytes: Buffer): PcmWave {
  if (bytes.toString('ascii', 0, 4) !== 'RIFF' || bytes.toString('ascii', 8, 12) !== 'WAVE')
    throw new Error('not a WAV file');
  let format: Buffer | null = null;
  let samples: Buffer | null = null;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('ascii', at, at + 4);
    // espeak-ng may leave the size of a chunk it streamed at its largest value.
    const size = Math.min(bytes.readUInt32LE(at + 4), bytes.length - at - 8);
    const body = bytes.subarray(at + 8, at + 8 + size);
    if (id === 'fmt ') format = Buffer.from(body);
    if (id === 'data') samples = Buffer.from(body);
    at += 8 + size + (size % 2);
  }
  if (format === null || samples === null) throw new Error('a WAV file without format or data');
  if (format.readUInt16LE(0) !== 1) throw new Error('not PCM');
  return { format, sampleRate: format.readUInt32LE(4), blockAlign: format.readUInt16LE(12), samples };
}

/** A WAV file of `wave` with `leadMs` of silence before and `trailMs` after. */
export function paddedWave(wave: PcmWave, leadMs: number, trailMs: number): Buffer {
  const silence = (ms: number) => Buffer.alloc(Math.round((wave.sampleRate * ms) / 1000) * wave.blockAlign);
  const data = Buffer.concat([silence(leadMs), wave.samples, silence(trailMs)]);
  const header = Buffer.alloc(12);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(4 + 8 + wave.format.length + 8 + data.length, 4);
  header.write('WAVE', 8, 'ascii');
  const chunk = (id: string, body: Buffer) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, 'ascii');
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body]);
  };
  return Buffer.concat([header, chunk('fmt ', wave.format), chunk('data', data)]);
}

/**
 * Speaks `text` with espeak-ng into `path`: half a second of silence, the sentence, and three
 * seconds of silence, so that a recording that starts with the capture hears all of it and then
 * a pause long enough to end it.
 */
export function speakToWave(text: string, path: string): void {
  const spoken = `${path}.spoken.wav`;
  const run = spawnSync('espeak-ng', ['-v', 'en-us', '-s', '150', '-w', spoken, text], { encoding: 'utf8' });
  if (run.error || run.status !== 0)
    throw new Error(`espeak-ng could not speak the test sentence: ${run.error?.message ?? run.stderr}`);
  writeFileSync(path, paddedWave(readWave(readFileSync(spoken)), 500, 3000));
  rmSync(spoken, { force: true });
}

/** A WAV file of `ms` of silence (16-bit mono at 22050 Hz). */
export function silentWave(path: string, ms: number): void {
  const format = Buffer.alloc(16);
  format.writeUInt16LE(1, 0);
  format.writeUInt16LE(1, 2);
  format.writeUInt32LE(22050, 4);
  format.writeUInt32LE(44100, 8);
  format.writeUInt16LE(2, 12);
  format.writeUInt16LE(16, 14);
  writeFileSync(path, paddedWave({ format, sampleRate: 22050, blockAlign: 2, samples: Buffer.alloc(0) }, 0, ms));
}

/**
 * `spokenText` chooses what the microphone says (`test.use({ spokenText: '' })` in a file makes
 * it a silent one).
 */
export const microphoneTest = test.extend<object, { spokenText: string; spokenAudio: SpokenAudio }>({
  spokenText: [SPOKEN_SENTENCE, { option: true, scope: 'worker' }],
  spokenAudio: [
    async ({ spokenText }, use) => {
      const folder = mkdtempSync(join(tmpdir(), 'quorbell-microphone-'));
      const path = join(folder, 'sentence.wav');
      if (spokenText === '') silentWave(path, 3000);
      else speakToWave(spokenText, path);
      await use({ path, text: spokenText });
      rmSync(folder, { recursive: true, force: true });
    },
    { scope: 'worker' }
  ],
  launchOptions: [
    async ({ launchOptions, spokenAudio }, use) => {
      await use({
        ...launchOptions,
        args: [
          ...(launchOptions.args ?? []),
          '--use-fake-ui-for-media-stream',
          '--use-fake-device-for-media-stream',
          `--use-file-for-fake-audio-capture=${spokenAudio.path}`
        ]
      });
    },
    { scope: 'worker' }
  ]
});

/** Lower-case words of a text, without punctuation. */
export function wordsOf(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9' ]+/g, ' ')
    .split(/\s+/)
    .filter((word) => word !== '');
}
