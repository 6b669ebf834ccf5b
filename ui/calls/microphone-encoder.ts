// The microphone's path to the phone line: the device's samples averaged down to 8000 Hz,
// encoded as μ-law and cut into 20 ms packets of 160 bytes. It runs on the audio rendering
// thread once per render quantum, so it allocates nothing per sample.

import { encodeMulaw } from './mulaw';

export const LINE_RATE = 8000;
export const PACKET_BYTES = 160;

export class MicrophoneEncoder {
  readonly #rate: number;
  readonly #emit: (packet: Uint8Array) => void;
  readonly #packet = new Uint8Array(PACKET_BYTES);
  #filled = 0;
  #sum = 0;
  #count = 0;
  #phase = 0;

  /**
   * `emit` receives the same packet buffer every time; it must copy what it keeps (posting it
   * through a message port does).
   */
  constructor(sampleRate: number, emit: (packet: Uint8Array) => void) {
    if (!(sampleRate >= LINE_RATE)) throw new RangeError(`sample rate ${sampleRate} is below ${LINE_RATE} Hz`);
    this.#rate = sampleRate;
    this.#emit = emit;
  }

  process(samples: Float32Array): void {
    const rate = this.#rate;
    const packet = this.#packet;
    let sum = this.#sum;
    let count = this.#count;
    let phase = this.#phase;
    let filled = this.#filled;
    for (let i = 0; i < samples.length; i++) {
      sum += samples[i];
      count++;
      phase += LINE_RATE;
      if (phase >= rate) {
        phase -= rate;
        packet[filled++] = encodeMulaw(sum / count);
        sum = 0;
        count = 0;
        if (filled === PACKET_BYTES) {
          filled = 0;
          this.#emit(packet);
        }
      }
    }
    this.#sum = sum;
    this.#count = count;
    this.#phase = phase;
    this.#filled = filled;
  }
}
