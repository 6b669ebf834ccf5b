import { describe, expect, it } from 'vitest';
import { FakeAudioContext, outputOf, roomOf, type FakeNode } from './fake-audio';
import { buildGraph, roomImpulse, softClipCurve } from './graph';
import { noiseSamples } from './random';

describe('buildGraph', () => {
  it('chains output gain 5.8, a 40 Hz high-pass and the soft clipper to the speakers', () => {
    const context = new FakeAudioContext();
    buildGraph(context);
    const output = outputOf(context) as FakeNode;
    const [highPass] = output.outputs;
    const [clipper] = highPass.outputs;
    expect(output.gain.value).toBe(5.8);
    expect([highPass.type, highPass.frequency.value, highPass.Q.value]).toEqual(['highpass', 40, -3]);
    expect(clipper.kind).toBe('shaper');
    expect(clipper.curve).toEqual(softClipCurve());
    expect(clipper.outputs).toEqual([context.destination]);
  });

  it('feeds the room through a 3.5 kHz low-pass into an unnormalised convolver and on into the output chain', () => {
    const context = new FakeAudioContext(44100);
    buildGraph(context);
    const room = roomOf(context) as FakeNode;
    const [convolver] = room.outputs;
    expect([room.type, room.frequency.value, room.Q.value]).toEqual(['lowpass', 3500, -3]);
    expect(convolver.normalize).toBe(false);
    expect(convolver.outputs).toEqual([outputOf(context)]);
    expect(convolver.buffer).toMatchObject({ numberOfChannels: 2, length: 11025, sampleRate: 44100 });
    expect(convolver.buffer?.getChannelData(1)).toEqual(roomImpulse(44100)[1]);
  });

  it('makes two seconds of mono noise at the context rate from seed 1', () => {
    const graph = buildGraph(new FakeAudioContext(44100));
    expect(graph.noise).toMatchObject({ numberOfChannels: 1, length: 88200, sampleRate: 44100 });
    expect(graph.noise.getChannelData(0)).toEqual(noiseSamples(1, 88200));
  });
});

describe('softClipCurve', () => {
  it.each([
    [-1, -0.85],
    [-0.75, -0.745833],
    [-0.6875, -0.6875],
    [0, 0],
    [0.5, 0.5],
    [0.6875, 0.6875],
    [0.75, 0.745833],
    [0.875, 0.823958],
    [1, 0.85]
  ])('maps %d to %d', (x, y) => {
    const curve = softClipCurve();
    expect(curve).toHaveLength(1025);
    expect(curve[Math.round((x + 1) * 512)]).toBeCloseTo(y, 6);
  });

  it('rises steadily', () => {
    const curve = softClipCurve();
    for (let i = 1; i < curve.length; i++) expect(curve[i]).toBeGreaterThan(curve[i - 1]);
  });
});

describe('roomImpulse', () => {
  const energy = (data: Float32Array) => data.reduce((sum, v) => sum + v * v, 0);

  it('is a quarter second per channel, silent for 8 ms, with unit energy, at 48 kHz', () => {
    const channels = roomImpulse(48000);
    for (const data of channels) {
      expect(data).toHaveLength(12000);
      expect(data.subarray(0, 384).every((v) => v === 0)).toBe(true);
      expect(data[384]).not.toBe(0);
      expect(energy(data)).toBeCloseTo(1, 4);
    }
    expect(channels[0]).not.toEqual(channels[1]);
  });

  it('draws its channels from seeds 3110 and 5639 and decays 60 dB over 0.25 s', () => {
    const [left, right] = roomImpulse(48000);
    for (const [data, seed] of [
      [left, 3110],
      [right, 5639]
    ] as const) {
      const noise = noiseSamples(seed, 12000);
      const gainAt = (i: number) => data[i] / noise[i];
      // 6000 samples are 0.125 s: half the decay, 30 dB.
      expect(gainAt(9000) / gainAt(3000)).toBeCloseTo(10 ** -1.5, 4);
      expect(gainAt(400) / gainAt(11999)).toBeCloseTo(10 ** ((3 * 11599) / 12000), 1);
    }
  });

  it('is resampled linearly to the context rate', () => {
    const [source] = roomImpulse(48000);
    const [resampled] = roomImpulse(32000);
    expect(resampled).toHaveLength(8000);
    // Sample 1000 at 32 kHz lies at 1500 at 48 kHz; 1001 halfway between 1501 and 1502.
    expect(resampled[1000]).toBeCloseTo(source[1500], 7);
    expect(resampled[1001]).toBeCloseTo((source[1501] + source[1502]) / 2, 7);
  });
});
