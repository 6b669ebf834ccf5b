import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext, playsOf } from './fake-audio';
import { click, mouseDown, userEvents, type Trust } from './fake-events';
import { feedbackFor, installFeedback, mountFeedback, resetFeedback } from './mount';
import { createFeedback, type Feedback } from './player';

let context: FakeAudioContext;
let createContext: ReturnType<typeof vi.fn<() => FakeAudioContext>>;
let feedback: Feedback;
let user: Trust;
let unmount: () => void;

beforeEach(() => {
  context = new FakeAudioContext();
  createContext = vi.fn(() => context);
  feedback = createFeedback({ createContext, now: () => 0, random: () => 0.5, setTimeout: () => 0 });
  user = userEvents();
  unmount = installFeedback(document, feedback, { isTrusted: user.isTrusted, setTimer: () => 0 });
  document.body.innerHTML = '<button id="b">Save</button><button data-tonelet-open id="m">Menu</button>';
});
afterEach(() => {
  unmount();
  document.body.innerHTML = '';
});

const button = () => document.getElementById('b') as HTMLElement;
const marked = () => document.getElementById('m') as HTMLElement;

describe('before a user gesture', () => {
  it('makes no audio context and plays nothing', () => {
    feedback.play('ready');
    button().dispatchEvent(mouseDown());
    button().dispatchEvent(click());
    marked().dispatchEvent(mouseDown());
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    user.fire(window, new KeyboardEvent('keydown', { key: 'Escape' }));
    user.fire(window, new PointerEvent('pointerup', { pointerType: 'mouse' }));
    expect(createContext).not.toHaveBeenCalled();
  });

  it.each<[string, () => void]>([
    ['a key press', () => user.fire(document.body, new KeyboardEvent('keydown', { bubbles: true, key: 'Enter' }))],
    ['a mouse press', () => user.fire(document.body, mouseDown())],
    [
      'a touch release',
      () => user.fire(document.body, new PointerEvent('pointerup', { bubbles: true, pointerType: 'touch' }))
    ]
  ])('makes the context on %s, which lets later sounds play', (_, gesture) => {
    gesture();
    expect(createContext).toHaveBeenCalledTimes(1);
    feedback.play('ready');
    expect(playsOf(context)).toHaveLength(1);
  });

  it('resumes a suspended context on the gesture itself', () => {
    context.state = 'suspended';
    user.fire(document.body, new KeyboardEvent('keydown', { bubbles: true, key: ' ' }));
    expect(context.resumes).toBe(1);
  });
});

describe('while mounted', () => {
  it('sets the volume to 0.25 and enables sounds', () => {
    expect([feedback.enabled, feedback.volume]).toEqual([true, 0.25]);
  });

  it('gives every click one sound: automatic, or marked on the press', () => {
    user.fire(button(), mouseDown());
    user.fire(button(), click());
    user.fire(marked(), mouseDown());
    user.fire(marked(), click());
    const [tap, open] = playsOf(context);
    expect(playsOf(context)).toHaveLength(2);
    expect(tap.gain.gain.value).toBeCloseTo(0.39 * 0.25, 10);
    expect(open.gain.gain.value).toBeCloseTo(0.335 * 0.25, 10);
    // Automatic sounds are subtle (3 tap layers), marked ones normal (3 open layers).
    expect([tap.layers.length, open.layers.length]).toEqual([3, 3]);
  });

  it('is silent inside data-sound-ignore', () => {
    document.body.innerHTML = '<div data-sound-ignore><button id="b">Save</button></div>';
    user.fire(button(), mouseDown());
    user.fire(button(), click());
    expect(playsOf(context)).toHaveLength(0);
  });
});

describe('unmounting', () => {
  it('removes the handlers and disables sounds', () => {
    user.fire(button(), mouseDown());
    user.fire(button(), click());
    const [sounding] = playsOf(context);
    unmount();
    user.fire(button(), mouseDown());
    user.fire(button(), click());
    feedback.play('ready');
    expect(feedback.enabled).toBe(false);
    expect(playsOf(context)).toHaveLength(1);
    expect(sounding.gain.gain.events.at(-1)).toMatchObject({ type: 'linear', value: 0 });
    expect(document.head.querySelector('style[data-press-scale]')).toBeNull();
  });
});

describe('mountFeedback', () => {
  it('uses one player per document and leaves it disabled when stopped', () => {
    resetFeedback(document);
    const stop = mountFeedback(document);
    const player = feedbackFor(document);
    expect(feedbackFor(document)).toBe(player);
    expect([player.enabled, player.volume]).toEqual([true, 0.25]);
    stop();
    expect(player.enabled).toBe(false);
    resetFeedback(document);
    expect(feedbackFor(document)).not.toBe(player);
  });
});
