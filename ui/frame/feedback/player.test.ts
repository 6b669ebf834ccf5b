import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext, playsOf, type LayerSummary } from './fake-audio';
import { SOUND_KINDS, type Emphasis, type SoundKind } from './kinds';
import { createFeedback, type Feedback, type FeedbackEnvironment, type PlayOptions } from './player';

interface Rig {
  feedback: Feedback;
  context: FakeAudioContext;
  env: FeedbackEnvironment & { createContext: ReturnType<typeof vi.fn> };
  /** Moves the request clock and runs the timers that fall due. */
  advance(ms: number): void;
  /** What the player draws as "random" next; 0.5 is the middle, where variation is nil. */
  random: { value: number };
}

function rig(context = new FakeAudioContext()): Rig {
  let clock = 1000;
  const timers: { at: number; run: () => void }[] = [];
  const random = { value: 0.5 };
  const env = {
    createContext: vi.fn(() => context),
    now: () => clock,
    random: () => random.value,
    setTimeout: (run: () => void, ms: number) => timers.push({ at: clock + ms, run }),
    hasBeenActive: () => true
  };
  const feedback = createFeedback(env);
  feedback.setEnabled(true);
  return {
    feedback,
    context,
    env,
    random,
    advance(ms) {
      clock += ms;
      context.currentTime += ms / 1000;
      for (const timer of timers.splice(0).sort((a, b) => a.at - b.at)) {
        if (timer.at <= clock) timer.run();
        else timers.push(timer);
      }
    }
  };
}

function played(r: Rig, name: string, options?: PlayOptions) {
  const before = playsOf(r.context).length;
  r.feedback.play(name, options);
  return playsOf(r.context).slice(before);
}

type Row = Omit<LayerSummary, 'stop'>;
const tone = (from: number, to: number, attack: number, decay: number, peak: number, glideTime?: number): Row => ({
  source: 'tone',
  type: 'sine',
  from,
  to,
  attack,
  decay,
  peak,
  ...(glideTime === undefined ? {} : { glideTime })
});
const chirp = (f: number, decay: number, peak: number) => tone(1.6 * f, f, 0.001, decay, peak, 0.018);
const noise = (
  type: string,
  q: number,
  from: number,
  to: number,
  attack: number,
  decay: number,
  peak: number,
  glideTime?: number
): Row => ({
  ...tone(from, to, attack, decay, peak, glideTime),
  source: 'noise',
  type,
  q
});
const bp = (f: number, q: number, attack: number, decay: number, peak: number) =>
  noise('bandpass', q, f, f, attack, decay, peak);
const lp = (f: number, q: number, attack: number, decay: number, peak: number) =>
  noise('lowpass', q, f, f, attack, decay, peak);
const dust = (f: number, peak: number) => lp(f, -3, 0.001, 0.0035, peak);

function expectLayers(actual: LayerSummary[], expected: Row[]): void {
  expect(actual).toHaveLength(expected.length);
  actual.forEach((layer, i) => {
    const want = expected[i];
    expect([layer.source, layer.type, layer.glideTime === undefined], `layer ${i}`).toEqual([
      want.source,
      want.type,
      want.glideTime === undefined
    ]);
    for (const key of ['q', 'from', 'to', 'glideTime', 'attack', 'decay', 'peak'] as const) {
      if (want[key] !== undefined) expect(layer[key], `layer ${i} ${key}`).toBeCloseTo(want[key] as number, 6);
    }
    expect(layer.stop, `layer ${i} stop`).toBeCloseTo(want.attack + want.decay + 0.05, 6);
  });
}

describe('recipes at normal emphasis', () => {
  const table: [SoundKind, number, number, Row[]][] = [
    [
      'tap',
      0.39,
      1,
      [
        bp(4500, 1.2, 0.001, 0.00242, 0.03),
        tone(1174.66, 1174.66, 0.001, 0.18, 0.0135),
        tone(1180, 1180, 0.001, 0.164, 0.008),
        tone(3242, 3242, 0.001, 0.0827, 0.0055),
        chirp(300, 0.0261, 0.02)
      ]
    ],
    ['select', 0.306, 1, [bp(2800, 2.2, 0.001, 0.00749, 0.16), chirp(415, 0.0194, 0.03)]],
    [
      'toggle',
      0.24,
      1,
      [bp(1830, 1.6, 0.001, 0.0156, 0.12), chirp(330, 0.0339, 0.045), bp(3150, 1.6, 0.001, 0.0124, 0.08)]
    ],
    [
      'open',
      0.335,
      1,
      [
        noise('bandpass', 1.4, 600, 1500, 0.05, 0.0558, 0.168, 0.1),
        tone(659.25, 659.25, 0.05, 0.165, 0.015),
        tone(1318.51, 1318.51, 0.05, 0.0883, 0.005)
      ]
    ],
    [
      'close',
      0.258,
      1,
      [
        noise('bandpass', 1.4, 1400, 540, 0.02, 0.054, 0.216, 0.07),
        tone(261.63, 261.63, 0.003, 0.104, 0.02),
        bp(350, 2, 0.001, 0.0273, 0.2)
      ]
    ],
    [
      'navigate',
      0.322,
      1,
      [noise('bandpass', 1.2, 400, 1100, 0.12, 0.111, 0.18, 0.21), lp(540, 0.7, 0.09, 0.109, 0.045)]
    ],
    [
      'error',
      0.501,
      1,
      [
        dust(900, 0.05),
        tone(293.66, 293.66, 0.003, 0.138, 0.04),
        tone(1171.7034, 1171.7034, 0.003, 0.048882, 0.008),
        tone(698.46, 698.46, 0.003, 0.106, 0.018),
        tone(2786.8554, 2786.8554, 0.003, 0.037547, 0.0036)
      ]
    ],
    [
      'ready',
      0.467,
      2,
      [
        dust(1500, 0.02),
        tone(392, 392, 0.003, 0.497, 0.026),
        tone(1081.92, 1081.92, 0.003, 0.2321, 0.0078),
        tone(2116.8, 2116.8, 0.003, 0.140301, 0.0026),
        tone(393.2, 393.2, 0.003, 0.462, 0.012)
      ]
    ]
  ];

  it.each(table)('%s schedules its play gain, room send and layers', (kind, masterGain, room, layers) => {
    const r = rig();
    r.feedback.setVolume(0.5);
    const [play] = played(r, kind, { volume: 0.5 });
    expect(play.gain.gain.value).toBeCloseTo(masterGain * 0.25, 10);
    expect(play.send.gain.value).toBeCloseTo(0.08 * room, 10);
    expectLayers(play.layers, layers);
  });

  it('shapes each layer with a linear attack and a 60 dB exponential decay, starting now', () => {
    const r = rig();
    r.advance(2500);
    const before = r.context.nodes.length;
    r.feedback.play('close');
    const nodes = r.context.since(before);
    const envelope = nodes.find((n) => n.kind === 'gain' && n.gain.events.length > 0);
    expect(envelope?.gain.events).toEqual([
      { type: 'set', value: 0, time: 2.5 },
      { type: 'linear', value: 0.216, time: 2.52 },
      { type: 'target', value: 0, time: 2.52, constant: 0.054 / 6.9078 }
    ]);
    const filter = nodes.find((n) => n.kind === 'filter' && n.frequency.events.length > 0);
    expect(filter?.frequency.events).toEqual([
      { type: 'set', value: 1400, time: 2.5 },
      { type: 'exponential', value: 540, time: 2.5 + 0.07 }
    ]);
    const source = nodes.find((n) => n.kind === 'buffer-source');
    expect(source).toMatchObject({ loop: true, started: { when: 2.5, offset: 1 } });
    expect(source?.buffer).toMatchObject({ numberOfChannels: 1, length: 96000 });
  });
});

describe('emphasis', () => {
  it.each<[SoundKind, number, number, number]>([
    ['tap', 3, 5, 7],
    ['select', 1, 2, 3],
    ['toggle', 2, 3, 4],
    ['open', 2, 3, 4],
    ['close', 2, 3, 4],
    ['navigate', 1, 2, 3],
    ['error', 3, 5, 6],
    ['ready', 3, 5, 8]
  ])('%s plays %d, %d and %d layers at subtle, normal and strong', (kind, subtle, normal, strong) => {
    const r = rig();
    const counts = (['subtle', 'normal', 'strong'] as Emphasis[]).map((emphasis) => {
      r.advance(1000);
      return played(r, kind, { emphasis })[0].layers.length;
    });
    expect(counts).toEqual([subtle, normal, strong]);
  });

  it('scales a strong sound: lower, louder, longer, brighter above 2.5 kHz', () => {
    const r = rig();
    const [play] = played(r, 'toggle', { emphasis: 'strong' });
    expectLayers(play.layers, [
      bp(1830 * 0.98, 1.6, 0.001, 0.0156 * 1.2, 0.12 * 1.08),
      tone(528 * 0.98, 330 * 0.98, 0.001, 0.0339 * 1.2, 0.045 * 1.08, 0.018),
      bp(3150 * 0.98, 1.6, 0.001, 0.0124 * 1.2, 0.08 * 1.08 * 1.1),
      tone(264 * 0.98, 165 * 0.98, 0.001, 0.0375 * 1.2, 0.025 * 1.08, 0.018)
    ]);
  });

  it('reverses every glide of a toggle going back', () => {
    const r = rig();
    const [play] = played(r, 'toggle', { direction: 'back', emphasis: 'strong' });
    expect(play.layers.filter((l) => l.glideTime !== undefined).map((l) => [l.from, l.to])).toEqual(
      [
        [330 * 0.98, 528 * 0.98],
        [165 * 0.98, 264 * 0.98]
      ].map((pair) => pair.map((f) => expect.closeTo(f, 6)))
    );
  });
});

describe('rapid repeats', () => {
  it.each<[number, number]>([
    [50, 1],
    [145, 0.5],
    [220, 0]
  ])('a tap %d ms after the last one is softer and shorter by t = %d', (gap, t) => {
    const r = rig();
    const [first] = played(r, 'tap');
    r.advance(gap);
    const [second] = played(r, 'tap');
    const byFrequency = (layers: LayerSummary[], f: number) =>
      layers.find((l) => Math.round(l.from) === f) as LayerSummary;
    for (const [f, bright] of [
      [1175, false],
      [3242, true],
      [4500, true]
    ] as const) {
      const [a, b] = [byFrequency(first.layers, f), byFrequency(second.layers, f)];
      expect(b.peak / a.peak, `${f} Hz peak`).toBeCloseTo((1 - 0.22 * t) * (bright ? 1 - 0.2 * t : 1), 6);
      expect(b.decay / a.decay, `${f} Hz decay`).toBeCloseTo(1 - 0.25 * t, 6);
    }
  });

  it('counts the gap per kind and not for open', () => {
    const r = rig();
    played(r, 'select');
    r.advance(50);
    const [tap] = played(r, 'tap');
    const [open1] = played(r, 'open');
    r.advance(50);
    const [open2] = played(r, 'open');
    expect(tap.layers[1].peak).toBeCloseTo(0.0135, 10);
    expect(open2.layers.map((l) => l.peak)).toEqual(open1.layers.map((l) => l.peak));
  });
});

describe('random variation', () => {
  it('varies a tap: one pitch and force per play, a small pitch and decay spread per layer', () => {
    const r = rig();
    r.random.value = 0; // every spread at its lowest
    const [play] = played(r, 'tap');
    const [noiseLayer, firstTone] = play.layers;
    expect(firstTone.from).toBeCloseTo(1174.66 * 0.988 * 0.995, 6);
    expect(firstTone.peak).toBeCloseTo(0.0135 * 0.88, 8);
    expect(firstTone.decay).toBeCloseTo(0.18 * 0.9, 8);
    expect(noiseLayer.from).toBeCloseTo(4500 * 0.988 * 0.88, 6);
    expect(noiseLayer.peak).toBeCloseTo(0.03 * 0.88, 8);
  });

  it('leaves a recipe without variation exact', () => {
    const r = rig();
    r.random.value = 0;
    const [play] = played(r, 'select');
    expect(play.layers.map((l) => [l.from, l.decay, l.peak])).toEqual(
      [
        [2800, 0.00749, 0.16],
        [664, 0.0194, 0.03]
      ].map((row) => row.map((v) => expect.closeTo(v, 8)))
    );
  });
});

describe('when nothing plays', () => {
  it.each<[string, (r: Rig) => void, string, PlayOptions?]>([
    ['sounds are disabled', (r) => r.feedback.setEnabled(false), 'tap'],
    ['the name is unknown', () => {}, 'success'],
    ['the document never had a user activation', (r) => (r.env.hasBeenActive = () => false), 'tap'],
    ['the call volume is 0', () => {}, 'tap', { volume: 0 }],
    ['the global volume is 0', (r) => r.feedback.setVolume(-3), 'tap'],
    ['the context is closed', (r) => (r.context.state = 'closed'), 'tap']
  ])('%s', (_, arrange, name, options) => {
    const r = rig();
    arrange(r);
    r.feedback.play(name, options);
    expect(playsOf(r.context)).toHaveLength(0);
  });

  it('never throws, whatever it is given', () => {
    const r = rig();
    r.env.createContext.mockImplementation(() => {
      throw new Error('no audio');
    });
    expect(() =>
      r.feedback.play('tap', { emphasis: 'x', volume: 'y', input: 7 } as unknown as PlayOptions)
    ).not.toThrow();
    expect(() => r.feedback.play(undefined as unknown as string)).not.toThrow();
  });
});

describe('volume', () => {
  it.each<[unknown, number]>([
    [0.5, 0.5],
    [2, 1],
    [-1, 0],
    ['0.3', 0.25],
    [NaN, 0.25],
    [undefined, 0.25]
  ])('setVolume(%j) leaves the global volume at %d', (value, expected) => {
    const r = rig();
    r.feedback.setVolume(0.25);
    r.feedback.setVolume(value as number);
    expect(r.feedback.volume).toBe(expected);
  });

  it('multiplies the global volume by the call volume, clamped to 1', () => {
    const r = rig();
    r.feedback.setVolume(0.25);
    const [loud] = played(r, 'error', { volume: 4 });
    const [quiet] = played(r, 'open', { volume: 0.5 });
    expect(loud.gain.gain.value).toBeCloseTo(0.501 * 0.25, 10);
    expect(quiet.gain.gain.value).toBeCloseTo(0.335 * 0.125, 10);
  });
});

describe('the audio context', () => {
  it('is made once and shares the output chain, room and noise between plays', () => {
    const r = rig();
    for (const kind of SOUND_KINDS) r.feedback.play(kind);
    expect(r.env.createContext).toHaveBeenCalledTimes(1);
    expect(r.context.nodes.filter((n) => n.kind === 'convolver' || n.kind === 'shaper')).toHaveLength(2);
    const buffers = new Set(r.context.nodes.filter((n) => n.kind === 'buffer-source').map((n) => n.buffer));
    expect(buffers.size).toBe(1);
  });

  it('is resumed when suspended, and the sound plays once it runs', async () => {
    const r = rig(new FakeAudioContext(48000, 'suspended'));
    r.feedback.play('tap');
    expect(r.context.resumes).toBe(1);
    expect(playsOf(r.context)).toHaveLength(0);
    await Promise.resolve();
    expect(playsOf(r.context)).toHaveLength(1);
  });

  type Resume = { succeed(): void; fail(): void };
  it.each<[string, (r: Rig, resume: Resume) => void]>([
    ['the resume fails', (_, resume) => resume.fail()],
    [
      'sounds are switched off meanwhile',
      (r, resume) => {
        r.feedback.setEnabled(false);
        resume.succeed();
      }
    ],
    [
      'sounds are switched off and on again meanwhile',
      (r, resume) => {
        r.feedback.setEnabled(false);
        r.feedback.setEnabled(true);
        resume.succeed();
      }
    ]
  ])('drops a sound waiting for the resume when %s', async (_, meanwhile) => {
    const r = rig(new FakeAudioContext(48000, 'suspended'));
    const resume: Resume = { succeed() {}, fail() {} };
    r.context.onResume = () =>
      new Promise<void>((resolve, reject) => {
        resume.succeed = resolve;
        resume.fail = () => reject(new Error('not allowed'));
      });
    r.feedback.play('tap');
    meanwhile(r, resume);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(playsOf(r.context)).toHaveLength(0);
  });
});

describe('sounding plays', () => {
  let r: Rig;
  beforeEach(() => {
    r = rig();
  });

  it('fade the previous play of the same kind within 80 ms', () => {
    const [first] = played(r, 'navigate');
    const [other] = played(r, 'tap');
    r.advance(100);
    played(r, 'navigate');
    expect(first.gain.gain.events).toEqual([
      { type: 'cancel', time: 0.1 },
      { type: 'set', value: first.gain.gain.value, time: 0.1 },
      { type: 'exponential', value: 0.0001, time: expect.closeTo(0.18, 10) }
    ]);
    expect(other.gain.gain.events).toEqual([]);
  });

  it('are disconnected after their longest layer plus 50 ms, and not faded after that', () => {
    played(r, 'tap');
    const before = r.context.nodes.length;
    const [play] = played(r, 'navigate'); // longest layer: 0.12 + 0.111 s
    const nodes = r.context.since(before);
    r.advance(280);
    expect(nodes.some((n) => n.disconnected)).toBe(false);
    r.advance(2);
    expect(nodes.every((n) => n.disconnected)).toBe(true);
    played(r, 'navigate');
    r.feedback.setEnabled(false);
    expect(play.gain.gain.events).toEqual([]);
  });

  it('all fall silent within 15 ms when sounds are disabled', () => {
    const plays = [...played(r, 'ready'), ...played(r, 'tap')];
    r.advance(10);
    r.feedback.setEnabled(false);
    for (const play of plays) {
      expect(play.gain.gain.events).toEqual([
        { type: 'cancel', time: 0.01 },
        { type: 'set', value: play.gain.gain.value, time: 0.01 },
        { type: 'linear', value: 0, time: expect.closeTo(0.025, 10) }
      ]);
    }
  });
});
