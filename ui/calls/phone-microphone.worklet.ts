// The microphone processor of in-app calls, loaded into the audio context's worklet scope as a
// file of its own. It has no outputs: every complete 160-byte packet goes to the main side
// through the port (posting copies it).

import { MicrophoneEncoder } from './microphone-encoder';

// The worklet scope's globals, which the window's type library does not declare.
declare const sampleRate: number;
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessorBase): void;
declare class AudioWorkletProcessorBase {
  readonly port: MessagePort;
  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean;
}
declare const AudioWorkletProcessor: typeof AudioWorkletProcessorBase;

class PhoneMicrophone extends AudioWorkletProcessor {
  readonly #encoder = new MicrophoneEncoder(sampleRate, (packet) => this.port.postMessage(packet));

  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    if (channel) this.#encoder.process(channel);
    return true;
  }
}

registerProcessor('quorbell-phone-microphone', PhoneMicrophone);
