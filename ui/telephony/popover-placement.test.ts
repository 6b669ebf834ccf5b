import { describe, expect, it } from 'vitest';
import { placePopover } from './popover-placement';

const viewport = { width: 1200, height: 800 };

describe('help popover placement', () => {
  it.each([
    [
      'below, right edge at the button',
      { top: 100, right: 600, bottom: 120 },
      100,
      viewport,
      { top: 128, left: 320, width: 280 }
    ],
    [
      'kept 16 px from the left edge',
      { top: 100, right: 40, bottom: 120 },
      100,
      viewport,
      { top: 128, left: 16, width: 280 }
    ],
    [
      'kept 16 px from the right edge',
      { top: 100, right: 1199, bottom: 120 },
      100,
      viewport,
      { top: 128, left: 904, width: 280 }
    ],
    [
      'above when it would end within 12 px of the bottom',
      { top: 700, right: 600, bottom: 720 },
      100,
      viewport,
      { top: 592, left: 320, width: 280 }
    ],
    [
      'a narrow window: width less 32',
      { top: 100, right: 200, bottom: 120 },
      100,
      { width: 250, height: 800 },
      { top: 128, left: 16, width: 218 }
    ],
    [
      'too tall for either side: kept 12 px from the top',
      { top: 100, right: 600, bottom: 120 },
      760,
      viewport,
      { top: 12, left: 320, width: 280 }
    ]
  ])('%s', (_, button, height, size, expected) => {
    expect(placePopover(button, height, size)).toEqual(expected);
  });
});
