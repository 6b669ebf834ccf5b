import { describe, expect, it } from 'vitest';
import { placeMenu } from './menu-placement';

const viewport = { width: 1280, height: 800 };
const trigger = { top: 100, left: 40, width: 120, height: 32 };

describe('placing a menu', () => {
  it('opens below its trigger at the default width', () => {
    expect(placeMenu({ trigger, contentHeight: 200, viewport })).toEqual({
      top: 138,
      left: 40,
      width: 266,
      maxHeight: 320,
      side: 'below'
    });
  });

  it('is at least as wide as its trigger, and never wider than the window less 32 px', () => {
    expect(placeMenu({ trigger: { ...trigger, width: 400 }, contentHeight: 100, viewport }).width).toBe(400);
    expect(
      placeMenu({
        trigger: { ...trigger, left: 0, width: 400 },
        contentHeight: 100,
        viewport: { width: 300, height: 800 }
      })
    ).toMatchObject({
      width: 268,
      left: 12
    });
  });

  it('opens above when there is not room below', () => {
    const low = { ...trigger, top: 700 };
    expect(placeMenu({ trigger: low, contentHeight: 200, viewport })).toMatchObject({ side: 'above', top: 494 });
  });

  it('opens above when preferred and there is room, below when there is more room there', () => {
    const footer = { ...trigger, top: 740 };
    expect(placeMenu({ trigger: footer, contentHeight: 150, viewport, prefer: 'above' })).toMatchObject({
      side: 'above',
      top: 584
    });
    expect(placeMenu({ trigger, contentHeight: 150, viewport, prefer: 'above' })).toMatchObject({ side: 'below' });
  });

  it('keeps 12 px from the edges and shrinks its height to the room it has', () => {
    const right = placeMenu({ trigger: { ...trigger, left: 1200 }, contentHeight: 100, viewport });
    expect(right.left + right.width).toBe(1268);
    const squeezed = placeMenu({
      trigger: { ...trigger, top: 380 },
      contentHeight: 600,
      viewport: { width: 1280, height: 800 }
    });
    expect(squeezed).toMatchObject({ side: 'below', maxHeight: 320 });
    const tight = placeMenu({
      trigger: { ...trigger, top: 300 },
      contentHeight: 600,
      viewport: { width: 1280, height: 640 }
    });
    expect(tight.top + tight.maxHeight).toBeLessThanOrEqual(640 - 12);
  });

  it('caps compact choices at 256 px', () => {
    expect(placeMenu({ trigger, contentHeight: 900, viewport, maxHeight: 256 }).maxHeight).toBe(256);
  });
});
