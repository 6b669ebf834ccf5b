// Helpers for tests of the document handlers: events the handlers treat as the user's own
// (jsdom cannot make trusted events), and a player that only records what it is asked to play.

import { vi } from 'vitest';
import type { Feedback, PlayOptions } from './player';

export interface Trust {
  isTrusted(event: Event): boolean;
  /** Dispatches `event` on `target` as though the user caused it. */
  fire<E extends Event>(target: EventTarget, event: E): E;
}

export function userEvents(): Trust {
  const trusted = new WeakSet<Event>();
  return {
    isTrusted: (event) => trusted.has(event),
    fire(target, event) {
      trusted.add(event);
      target.dispatchEvent(event);
      return event;
    }
  };
}

export const mouseDown = (init: PointerEventInit = {}) =>
  new PointerEvent('pointerdown', { bubbles: true, cancelable: true, pointerType: 'mouse', button: 0, ...init });

export const click = (init: MouseEventInit = {}) =>
  new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, detail: 1, ...init });

export interface RecordingFeedback extends Feedback {
  readonly played: [string, PlayOptions | undefined][];
}

export function recordingFeedback(): RecordingFeedback {
  const played: [string, PlayOptions | undefined][] = [];
  return {
    played,
    play: vi.fn((name: string, options?: PlayOptions) => {
      played.push([name, options]);
    }),
    setEnabled: vi.fn(),
    setVolume: vi.fn(),
    noteGesture: vi.fn(),
    enabled: true,
    volume: 1
  };
}
