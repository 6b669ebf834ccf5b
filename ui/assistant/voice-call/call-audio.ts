// The players of a voice call: one-shot clips for the assistant's spoken pieces, and loops for
// the background track and the typing sound. The shell's web view cannot play `<audio src>`
// from its own scheme, so every sound is played from fetched bytes through an object URL, which
// is released when the sound is stopped or replaced.

export class PlaybackFailed extends Error {}

export interface ClipPlayer {
  /** Plays the bytes to their end; rejects with PlaybackFailed when they cannot play. Stopping resolves it. */
  play(bytes: Blob): Promise<void>;
  stop(): void;
}

export interface LoopPlayer {
  /** Takes the bytes to loop (replacing any before). */
  load(bytes: Blob): void;
  /** Plays the loop, from its beginning when `fromStart`. Failures are silent. */
  start(fromStart?: boolean): void;
  stop(): void;
  /** Stops and releases the bytes. */
  release(): void;
}

export interface CallAudio {
  clip(): ClipPlayer;
  loop(): LoopPlayer;
}

function elementClip(): ClipPlayer {
  const audio = new Audio();
  let url: string | null = null;
  let settle: (() => void) | null = null;
  const release = () => {
    if (url !== null) URL.revokeObjectURL(url);
    url = null;
  };
  return {
    play(bytes) {
      this.stop();
      const mine = URL.createObjectURL(bytes);
      url = mine;
      return new Promise<void>((resolve, reject) => {
        const done = (failure?: Error) => {
          if (settle !== done) return;
          settle = null;
          if (url === mine) release();
          if (failure) reject(failure);
          else resolve();
        };
        settle = done;
        audio.onended = () => done();
        audio.onerror = () => done(new PlaybackFailed());
        audio.src = mine;
        audio.play().catch(() => done(new PlaybackFailed()));
      });
    },
    stop() {
      audio.pause();
      const pending = settle;
      if (pending) pending();
      else release();
    }
  };
}

function elementLoop(): LoopPlayer {
  let audio: HTMLAudioElement | null = null;
  let url: string | null = null;
  return {
    load(bytes) {
      this.release();
      url = URL.createObjectURL(bytes);
      audio = new Audio(url);
      audio.loop = true;
    },
    start(fromStart = false) {
      if (!audio) return;
      if (fromStart) audio.currentTime = 0;
      audio.play().catch(() => {});
    },
    stop() {
      audio?.pause();
    },
    release() {
      audio?.pause();
      audio = null;
      if (url !== null) URL.revokeObjectURL(url);
      url = null;
    }
  };
}

export const elementAudio: CallAudio = { clip: elementClip, loop: elementLoop };
