// A small seeded generator (32-bit state, arithmetic modulo 2^32) for the noise that must come
// out the same on every run: the shared noise buffer and the room's impulse.

/** Returns a function that yields the next number in [0, 1) of the sequence for `seed`. */
export function seededGenerator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 1831565813) >>> 0;
    let z = Math.imul(state ^ (state >>> 15), state | 1);
    z = (z + Math.imul(z ^ (z >>> 7), z | 61)) ^ z;
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  };
}

/** `length` samples of white noise in [-1, 1) from the sequence for `seed`. */
export function noiseSamples(seed: number, length: number): Float32Array {
  const next = seededGenerator(seed);
  const out = new Float32Array(length);
  for (let i = 0; i < length; i++) out[i] = 2 * next() - 1;
  return out;
}
