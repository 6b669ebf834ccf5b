import { describe, expect, it } from 'vitest';
import { isTypeAheadKey, movedIndex, TypeAhead } from './menu-keys';

describe('arrow movement among entries', () => {
  it.each<[string, number, number | null]>([
    ['ArrowDown', 0, 1],
    ['ArrowDown', 3, 0],
    ['ArrowDown', -1, 0],
    ['ArrowUp', 0, 3],
    ['ArrowUp', -1, 3],
    ['ArrowUp', 2, 1],
    ['Home', 2, 0],
    ['End', 0, 3],
    ['ArrowRight', 1, null],
    ['a', 1, null]
  ])('%s from %i goes to %s', (key, from, to) => {
    expect(movedIndex(key, from, 4, 'ArrowDown', 'ArrowUp')).toBe(to);
  });

  it('moves nowhere without entries', () => {
    expect(movedIndex('Home', 0, 0, 'ArrowDown', 'ArrowUp')).toBeNull();
  });
});

describe('type-ahead', () => {
  const labels = ['Settings', 'Subscription', 'Sign out'];

  it.each<[string, [string, number][], number]>([
    ['a letter finds the first entry it starts', [['s', 0]], 0],
    [
      'letters typed within 600 ms add up',
      [
        ['s', 0],
        ['u', 600]
      ],
      1
    ],
    [
      'the search goes on across several letters',
      [
        ['s', 0],
        ['i', 300],
        ['g', 800]
      ],
      2
    ],
    [
      'a pause of more than 600 ms starts again',
      [
        ['s', 0],
        ['u', 601]
      ],
      -1
    ],
    [
      'a letter after a pause starts a fresh search',
      [
        ['x', 0],
        ['s', 700]
      ],
      0
    ],
    [
      'case does not matter',
      [
        ['S', 0],
        ['U', 10]
      ],
      1
    ],
    ['no entry starting with the letters gives none', [['q', 0]], -1]
  ])('%s', (_, keys, expected) => {
    const typeAhead = new TypeAhead();
    let found = -1;
    for (const [letter, time] of keys) found = typeAhead.type(letter, time, labels);
    expect(found).toBe(expected);
  });

  it.each([
    [{ key: 's' }, true],
    [{ key: 'S' }, true],
    [{ key: ' ' }, false],
    [{ key: 'ArrowDown' }, false],
    [{ key: 's', ctrlKey: true }, false],
    [{ key: 's', metaKey: true }, false]
  ])('%o counts as a typed letter: %s', (init, expected) => {
    expect(isTypeAheadKey({ ctrlKey: false, metaKey: false, altKey: false, ...init })).toBe(expected);
  });
});
