// A recording stand-in for the audio context, for unit tests: every node made, every parameter
// with its value and scheduled automation, every connection, start and stop.

import type {
  AudioContextLike,
  BufferLike,
  BufferSourceLike,
  ConvolverLike,
  FilterLike,
  GainLike,
  NodeLike,
  OscillatorLike,
  ParamLike,
  ShaperLike
} from './audio';

export type Automation =
  | { type: 'set'; value: number; time: number }
  | { type: 'linear'; value: number; time: number }
  | { type: 'exponential'; value: number; time: number }
  | { type: 'target'; value: number; time: number; constant: number }
  | { type: 'cancel'; time: number };

export class FakeParam implements ParamLike {
  readonly events: Automation[] = [];
  constructor(public value: number) {}
  setValueAtTime(value: number, time: number) {
    this.events.push({ type: 'set', value, time });
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.events.push({ type: 'linear', value, time });
  }
  exponentialRampToValueAtTime(value: number, time: number) {
    this.events.push({ type: 'exponential', value, time });
  }
  setTargetAtTime(value: number, time: number, constant: number) {
    this.events.push({ type: 'target', value, time, constant });
  }
  cancelScheduledValues(time: number) {
    this.events.push({ type: 'cancel', time });
  }
}

export type FakeNodeKind = 'gain' | 'filter' | 'oscillator' | 'buffer-source' | 'convolver' | 'shaper' | 'destination';

export class FakeNode implements NodeLike {
  readonly outputs: FakeNode[] = [];
  disconnected = false;
  started: { when?: number; offset?: number } | null = null;
  stoppedAt: number | null = null;
  // Fields of the node types; only the ones of `kind` are meaningful.
  readonly gain = new FakeParam(1);
  readonly frequency = new FakeParam(350);
  readonly Q = new FakeParam(1);
  type = '';
  buffer: BufferLike | null = null;
  loop = false;
  normalize = true;
  curve: Float32Array | null = null;

  constructor(readonly kind: FakeNodeKind) {}
  connect(destination: NodeLike) {
    this.outputs.push(destination as FakeNode);
    return destination;
  }
  disconnect() {
    this.disconnected = true;
  }
  start(when?: number, offset?: number) {
    this.started = { when, offset };
  }
  stop(when?: number) {
    this.stoppedAt = when ?? 0;
  }
}

export class FakeBuffer implements BufferLike {
  private readonly channels: Float32Array<ArrayBuffer>[];
  constructor(
    readonly numberOfChannels: number,
    readonly length: number,
    readonly sampleRate: number
  ) {
    this.channels = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
  }
  get duration() {
    return this.length / this.sampleRate;
  }
  getChannelData(channel: number) {
    return this.channels[channel];
  }
}

export class FakeAudioContext implements AudioContextLike {
  readonly nodes: FakeNode[] = [];
  readonly destination = new FakeNode('destination');
  currentTime = 0;
  state: string;
  resumes = 0;
  /** What `resume` does; by default it starts the context. */
  onResume: () => Promise<void> = async () => {
    this.state = 'running';
  };

  constructor(
    readonly sampleRate = 48000,
    state = 'running'
  ) {
    this.state = state;
  }

  private make(kind: FakeNodeKind): FakeNode {
    const node = new FakeNode(kind);
    this.nodes.push(node);
    return node;
  }

  resume() {
    this.resumes++;
    return this.onResume();
  }
  createGain() {
    return this.make('gain') as GainLike & FakeNode;
  }
  createBiquadFilter() {
    return this.make('filter') as unknown as FilterLike & FakeNode;
  }
  createOscillator() {
    return this.make('oscillator') as unknown as OscillatorLike & FakeNode;
  }
  createBufferSource() {
    return this.make('buffer-source') as BufferSourceLike & FakeNode;
  }
  createConvolver() {
    return this.make('convolver') as ConvolverLike & FakeNode;
  }
  createWaveShaper() {
    return this.make('shaper') as ShaperLike & FakeNode;
  }
  createBuffer(channels: number, length: number, sampleRate: number) {
    return new FakeBuffer(channels, length, sampleRate);
  }

  /** Nodes made since `index`, e.g. those of one play. */
  since(index: number): FakeNode[] {
    return this.nodes.slice(index);
  }
}

/** One layer of a play as the fake saw it, with times relative to the play's start. */
export interface LayerSummary {
  source: 'tone' | 'noise';
  /** The filter's type for noise, the oscillator's type for a tone. */
  type: string;
  q?: number;
  from: number;
  to: number;
  /** Absent when the layer does not glide. */
  glideTime?: number;
  attack: number;
  decay: number;
  peak: number;
  stop: number;
}

export interface PlaySummary {
  gain: FakeNode;
  send: FakeNode;
  layers: LayerSummary[];
}

const valueOf = (event: Automation | undefined) => (event && 'value' in event ? event.value : NaN);

const feeders = (context: FakeAudioContext, node: FakeNode) => context.nodes.filter((n) => n.outputs.includes(node));

/** The head of the output chain: the gain that feeds the high-pass filter. */
export function outputOf(context: FakeAudioContext): FakeNode | undefined {
  return context.nodes.find(
    (n) => n.kind === 'gain' && n.outputs.some((o) => o.kind === 'filter' && o.type === 'highpass')
  );
}

/** The head of the room: the low-pass filter that feeds the convolver. */
export function roomOf(context: FakeAudioContext): FakeNode | undefined {
  return context.nodes.find((n) => n.kind === 'filter' && n.outputs.some((o) => o.kind === 'convolver'));
}

function summariseLayer(context: FakeAudioContext, envelope: FakeNode): LayerSummary {
  const [set, rise, fall] = envelope.gain.events;
  const start = set.time;
  const [feeder] = feeders(context, envelope);
  const source = feeder.kind === 'oscillator' ? feeder : feeders(context, feeder)[0];
  const [first, ramp] = feeder.frequency.events;
  const decay = fall.type === 'target' ? fall.constant * 6.9078 : NaN;
  return {
    source: feeder.kind === 'oscillator' ? 'tone' : 'noise',
    type: feeder.type,
    ...(feeder.kind === 'filter' ? { q: feeder.Q.value } : {}),
    from: valueOf(first),
    to: ramp ? valueOf(ramp) : valueOf(first),
    ...(ramp ? { glideTime: ramp.time - start } : {}),
    attack: rise.time - start,
    decay,
    peak: valueOf(rise),
    stop: (source.stoppedAt ?? NaN) - start
  };
}

/** Every play scheduled on `context`, oldest first. */
export function playsOf(context: FakeAudioContext): PlaySummary[] {
  const output = outputOf(context);
  const room = roomOf(context);
  return context.nodes
    .filter((n) => n.kind === 'gain' && output !== undefined && n.outputs.includes(output))
    .map((gain) => ({
      gain,
      send: gain.outputs.find((o) => o.kind === 'gain' && room !== undefined && o.outputs.includes(room)) as FakeNode,
      layers: feeders(context, gain)
        .filter((n) => n.kind === 'gain')
        .map((envelope) => summariseLayer(context, envelope))
    }));
}
