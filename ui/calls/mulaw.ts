// G.711 μ-law at 8000 Hz, the audio of live calls in both directions.

/**
 * The sample of one μ-law byte, scaled by 1/65 536 so that each call track peaks at about half
 * of full scale and the two tracks can be mixed without clipping.
 */
export function decodeMulaw(byte: number): number {
  const u = ~byte & 0xff;
  const magnitude = ((((u & 0x0f) << 3) + 132) << ((u >> 4) & 7)) - 132;
  if (magnitude === 0) return 0;
  return (u & 0x80 ? -magnitude : magnitude) / 65536;
}

/** All 256 decoded samples, so that decoding a frame is one lookup per byte. */
export const MULAW_SAMPLES: Float32Array = /* @__PURE__ */ Float32Array.from({ length: 256 }, (_, byte) =>
  decodeMulaw(byte)
);

/** Decodes `bytes` into `out` (at least as long). */
export function decodeMulawInto(bytes: Uint8Array, out: Float32Array): void {
  for (let i = 0; i < bytes.length; i++) out[i] = MULAW_SAMPLES[bytes[i]];
}

const PEAK = 32767;
const CLIP = 32635;
const BIAS = 132;

/** The μ-law byte of a sample in [−1, 1] (values outside are clamped); silence is 0xFF. */
export function encodeMulaw(sample: number): number {
  const clamped = sample > 1 ? 1 : sample < -1 ? -1 : sample;
  const p = Math.round(clamped * PEAK);
  const m = (p < 0 ? (-p > CLIP ? CLIP : -p) : p > CLIP ? CLIP : p) + BIAS;
  // ⌊log2 m⌋ − 7, with m between 132 and 32 767.
  const e = Math.max(0, 31 - Math.clz32(m) - 7);
  const mantissa = (m >> (e + 3)) & 0x0f;
  return ((p < 0 ? 0x80 : 0) | (e << 4) | mantissa) ^ 0xff;
}
