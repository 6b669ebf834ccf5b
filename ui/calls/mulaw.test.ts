import { describe, expect, it } from 'vitest';
import { MicrophoneEncoder, PACKET_BYTES } from './microphone-encoder';
import { decodeMulaw, encodeMulaw, MULAW_SAMPLES } from './mulaw';

describe('μ-law', () => {
  it.each([
    [0xff, 0],
    [0x7f, 0],
    [0x80, 32124 / 65536],
    [0x00, -32124 / 65536],
    [0xfe, 8 / 65536],
    [0x7e, -8 / 65536]
  ])('decodes byte %i to %f', (byte, sample) => {
    expect(decodeMulaw(byte)).toBe(sample);
    expect(MULAW_SAMPLES[byte]).toBeCloseTo(sample, 9);
  });

  it.each([
    [0, 0xff],
    [1, 0x80],
    [-1, 0x00],
    [2, 0x80],
    [-7, 0x00],
    [1e-6, 0xff]
  ])('encodes %f to byte %i', (sample, byte) => {
    expect(encodeMulaw(sample)).toBe(byte);
  });

  it('re-encodes every decoded byte to itself (bar negative zero)', () => {
    for (let byte = 0; byte < 256; byte++) {
      if (byte === 0x7f) continue; // −0 and +0 are the same sample; it encodes as 0xFF.
      // Decoded samples are at half scale; the encoder works at full scale.
      expect(encodeMulaw(decodeMulaw(byte) * 2 * (65536 / 65534))).toBe(byte);
    }
  });

  it('keeps a sine within G.711 quantisation error on a round trip', () => {
    let worst = 0;
    for (let i = 0; i < 8000; i++) {
      const x = 0.8 * Math.sin((2 * Math.PI * 440 * i) / 8000);
      const back = decodeMulaw(encodeMulaw(x)) * 2;
      // Each segment's step is 1/16 of its span: at most about 3.2 % of the value, plus the bias near zero.
      const allowed = Math.abs(x) * 0.035 + 0.0005;
      worst = Math.max(worst, Math.abs(back - x) - allowed);
    }
    expect(worst).toBeLessThanOrEqual(0);
  });
});

describe('microphone encoder', () => {
  function packets(rate: number, samples: Float32Array, quantum = 128): Uint8Array[] {
    const out: Uint8Array[] = [];
    const encoder = new MicrophoneEncoder(rate, (packet) => out.push(packet.slice()));
    for (let at = 0; at < samples.length; at += quantum) encoder.process(samples.subarray(at, at + quantum));
    return out;
  }

  it('averages six samples into one at 48 000 Hz and packs 160 bytes per 20 ms', () => {
    // One second of a ramp: every output byte is the mean of its six inputs.
    const samples = Float32Array.from(
      { length: 48_000 },
      (_, i) => ((i % 6) - 2.5) * 0.1 + (Math.floor(i / 6) % 2 ? 0.5 : -0.5)
    );
    const out = packets(48_000, samples);
    expect(out).toHaveLength(50);
    expect(out.every((packet) => packet.length === PACKET_BYTES)).toBe(true);
    expect(out[0][0]).toBe(encodeMulaw(-0.5));
    expect(out[0][1]).toBe(encodeMulaw(0.5));
  });

  it('alternates groups of five and six at 44 100 Hz without drifting', () => {
    // A constant level per output sample tells whether the groups line up with the phase.
    const groups: number[] = [];
    const out: number[] = [];
    let phase = 0;
    let size = 0;
    for (let i = 0; i < 44_100; i++) {
      size++;
      phase += 8000;
      if (phase >= 44_100) {
        phase -= 44_100;
        groups.push(size);
        size = 0;
      }
    }
    expect(new Set(groups)).toEqual(new Set([5, 6]));
    expect(groups).toHaveLength(8000);
    let index = 0;
    const samples = new Float32Array(44_100);
    groups.forEach((length, n) => {
      samples.fill(n % 3 === 0 ? 0.25 : -0.25, index, index + length);
      index += length;
      out.push(encodeMulaw(n % 3 === 0 ? 0.25 : -0.25));
    });
    const encoded = packets(44_100, samples).flatMap((packet) => [...packet]);
    expect(encoded).toHaveLength(8000);
    expect(encoded).toEqual(out);
  });

  it('emits nothing for less than a packet and refuses rates below the line rate', () => {
    expect(packets(48_000, new Float32Array(959))).toHaveLength(0);
    expect(packets(48_000, new Float32Array(960))).toHaveLength(1);
    expect(() => new MicrophoneEncoder(4000, () => {})).toThrow(RangeError);
  });
});
