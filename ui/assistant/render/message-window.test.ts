import { describe, expect, it } from 'vitest';
import { earlierStart, FIRST_WINDOW, WINDOW_STEP, windowStart } from './message-window';
import { atEnd, nearStart, PINNED_DISTANCE } from './thread-scroll';

const messages = (count: number) => Array.from({ length: count }, (_, n) => ({ id: `m${n}` }));

describe('the window of drawn messages', () => {
  it.each([
    ['a short conversation is drawn whole', 5, null, 0],
    ['a long one opens with its newest messages', 100, null, 100 - FIRST_WINDOW],
    ['the remembered first message keeps its place as messages arrive', 130, 'm76', 76],
    [
      'a first message that went away (the conversation was cleared) starts again at the newest',
      30,
      'gone',
      30 - FIRST_WINDOW
    ],
    ['an empty conversation', 0, 'm3', 0]
  ])('%s', (_, count, firstId, start) => {
    expect(windowStart(messages(count), firstId)).toBe(start);
  });

  it('steps towards the start and stops there', () => {
    const list = messages(FIRST_WINDOW + WINDOW_STEP + 3);
    let start = windowStart(list, null);
    const starts = [start];
    for (let id = earlierStart(list, start); id !== null; id = earlierStart(list, start)) {
      start = windowStart(list, id);
      starts.push(start);
    }
    expect(starts).toEqual([WINDOW_STEP + 3, 3, 0]);
  });
});

describe('where the reader is in the thread', () => {
  const at = (scrollTop: number) => ({ scrollTop, scrollHeight: 3000, clientHeight: 600 });
  it.each([
    [2400, true, false],
    [2400 - PINNED_DISTANCE, true, false],
    [2400 - PINNED_DISTANCE - 1, false, false],
    [599, false, true],
    [0, false, true]
  ])('scrolled to %i: at the end %s, near the start %s', (top, end, start) => {
    expect(atEnd(at(top))).toBe(end);
    expect(nearStart(at(top))).toBe(start);
  });
});
