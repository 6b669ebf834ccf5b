// Voice previews: the service speaks a voice at a speed (a sample sentence, or a given text) and
// the workspace plays the bytes. Each preview stops the one before and takes the next sequence
// number; an answer that arrives after a newer preview began, or after the workspace closed, is
// dropped. The shell's web view cannot play `<audio src>` from its own scheme, so the bytes are
// fetched through the service client and played from an object URL.

import type { RequestFn } from '#service/request.ts';

export const PREVIEW_UNAVAILABLE = 'Voice preview is unavailable. Please try again.';

export interface PreviewPlayer {
  /** Starts playing the bytes; rejects when playback cannot start. `onfailure` reports a later failure. */
  play(bytes: Blob, onfailure: () => void): Promise<void>;
  /** Stops the current playback and releases its bytes. */
  stop(): void;
}

/** One audio element, playing one object URL at a time and releasing it when done. */
export function audioPlayer(): PreviewPlayer {
  let audio: HTMLAudioElement | null = null;
  let url: string | null = null;

  function release(): void {
    if (url !== null) URL.revokeObjectURL(url);
    url = null;
  }

  return {
    async play(bytes, onfailure) {
      release();
      audio ??= new Audio();
      const element = audio;
      const mine = URL.createObjectURL(bytes);
      url = mine;
      element.onended = () => {
        if (url === mine) release();
      };
      element.onerror = () => {
        if (url !== mine) return;
        release();
        onfailure();
      };
      element.src = mine;
      try {
        await element.play();
      } catch (error) {
        if (url === mine) release();
        throw error;
      }
    },
    stop() {
      audio?.pause();
      release();
    }
  };
}

export interface VoicePreviewOptions {
  request: RequestFn;
  player: PreviewPlayer;
  onfailure: () => void;
}

export interface VoicePreview {
  preview(voice: string, speed: string, text?: string): Promise<void>;
  /** Stops playing and drops every answer still on its way; later previews play as usual. */
  stop(): void;
  /** The workspace closed: stop playing and drop every answer still on its way. */
  close(): void;
}

export function previewPath(voice: string, speed: string): string {
  return `/app/voices?voice=${encodeURIComponent(voice)}&speed=${encodeURIComponent(speed)}`;
}

export function createVoicePreview({ request, player, onfailure }: VoicePreviewOptions): VoicePreview {
  let sequence = 0;
  let closed = false;

  return {
    async preview(voice, speed, text) {
      if (closed || !voice || !speed) return;
      player.stop();
      const mine = ++sequence;
      const stale = () => closed || mine !== sequence;
      const spoken = text?.trim() ?? '';
      try {
        const response = await request(
          previewPath(voice, speed),
          spoken === ''
            ? undefined
            : {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify({ voice, speed, text: spoken })
              }
        );
        if (stale()) return;
        if (!response.ok) throw new Error(`status ${response.status}`);
        const bytes = await response.blob();
        if (stale()) return;
        await player.play(bytes, () => {
          if (!stale()) onfailure();
        });
      } catch {
        if (!stale()) onfailure();
      }
    },
    stop() {
      sequence += 1;
      player.stop();
    },
    close() {
      closed = true;
      sequence += 1;
      player.stop();
    }
  };
}
