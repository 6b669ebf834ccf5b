import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installZoomLock } from './zoom-lock';

let uninstall: () => void;
beforeAll(() => (uninstall = installZoomLock()));
afterAll(() => uninstall());

function cancelled(event: Event): boolean {
  window.dispatchEvent(event);
  return event.defaultPrevented;
}

const key = (key: string, modifiers: KeyboardEventInit = {}) =>
  new KeyboardEvent('keydown', { key, cancelable: true, ...modifiers });

describe('the zoom lock', () => {
  it.each<[string, () => Event, boolean]>([
    ['Ctrl with "="', () => key('=', { ctrlKey: true }), true],
    ['Ctrl with "+"', () => key('+', { ctrlKey: true }), true],
    ['Meta with "-"', () => key('-', { metaKey: true }), true],
    ['Ctrl with "0"', () => key('0', { ctrlKey: true }), true],
    ['"=" alone', () => key('='), false],
    ['Ctrl with "a"', () => key('a', { ctrlKey: true }), false],
    ['Ctrl with the wheel', () => new WheelEvent('wheel', { ctrlKey: true, cancelable: true }), true],
    ['the wheel alone', () => new WheelEvent('wheel', { cancelable: true }), false],
    ['a pinch starting', () => new Event('gesturestart', { cancelable: true }), true],
    ['a pinch changing', () => new Event('gesturechange', { cancelable: true }), true]
  ])('%s: cancelled %s', (_, make, expected) => {
    expect(cancelled(make())).toBe(expected);
  });

  it('installs once', () => {
    expect(installZoomLock()).toBe(uninstall);
  });
});
