// The slice of the Web Audio API the sounds use. A real AudioContext satisfies these shapes;
// tests pass a recording stand-in.

export interface ParamLike {
  value: number;
  setValueAtTime(value: number, time: number): unknown;
  linearRampToValueAtTime(value: number, time: number): unknown;
  exponentialRampToValueAtTime(value: number, time: number): unknown;
  setTargetAtTime(target: number, startTime: number, timeConstant: number): unknown;
  cancelScheduledValues(time: number): unknown;
}

export interface NodeLike {
  connect(destination: NodeLike): unknown;
  disconnect(): void;
}

export interface GainLike extends NodeLike {
  readonly gain: ParamLike;
}

export interface FilterLike extends NodeLike {
  type: BiquadFilterType;
  readonly frequency: ParamLike;
  readonly Q: ParamLike;
}

export interface ScheduledSourceLike extends NodeLike {
  start(when?: number, offset?: number): void;
  stop(when?: number): void;
}

export interface OscillatorLike extends ScheduledSourceLike {
  type: OscillatorType;
  readonly frequency: ParamLike;
}

export interface BufferLike {
  readonly sampleRate: number;
  readonly length: number;
  readonly duration: number;
  readonly numberOfChannels: number;
  getChannelData(channel: number): Float32Array;
}

export interface BufferSourceLike extends ScheduledSourceLike {
  buffer: BufferLike | null;
  loop: boolean;
}

export interface ConvolverLike extends NodeLike {
  normalize: boolean;
  buffer: BufferLike | null;
}

export interface ShaperLike extends NodeLike {
  curve: Float32Array | null;
}

export interface AudioContextLike {
  readonly currentTime: number;
  readonly sampleRate: number;
  readonly state: string;
  readonly destination: NodeLike;
  resume(): Promise<void>;
  createGain(): GainLike;
  createBiquadFilter(): FilterLike;
  createOscillator(): OscillatorLike;
  createBufferSource(): BufferSourceLike;
  createConvolver(): ConvolverLike;
  createWaveShaper(): ShaperLike;
  createBuffer(channels: number, length: number, sampleRate: number): BufferLike;
}

/** Makes the document's audio context; called at most once, and only after a user gesture. */
export type AudioContextFactory = () => AudioContextLike | null;

/** The browser's AudioContext of `view`, or null where there is none or it cannot be made. */
export function browserAudioContext(view: Window & typeof globalThis): AudioContextFactory {
  return () => {
    const Context = view.AudioContext;
    if (typeof Context !== 'function') return null;
    try {
      return new Context({ latencyHint: 'interactive' });
    } catch {
      return null;
    }
  };
}
