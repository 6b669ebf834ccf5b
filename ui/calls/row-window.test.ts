import { describe, expect, it } from 'vitest';
import { anchorAt, anchorShift, estimateHeight, layoutRows, windowRows } from './row-window';

const keys = (n: number) => Array.from({ length: n }, (_, i) => `c${i}`);
const GAP = 8;

describe('laying out rows', () => {
  it('places measured rows at their height and the others at the estimate, a gap apart', () => {
    const { offsets, index } = layoutRows(['a', 'b', 'c'], new Map([['b', 200]]), 60, GAP);
    expect([...offsets]).toEqual([0, 68, 276, 344]);
    expect(index.get('c')).toBe(2);
  });

  it('estimates unmeasured rows with the median of the measured ones, not a tall open row', () => {
    expect(estimateHeight(new Map(), 64)).toBe(64);
    expect(
      estimateHeight(
        new Map([
          ['a', 62],
          ['b', 480],
          ['c', 64]
        ]),
        64
      )
    ).toBe(64);
  });
});

describe('the rows drawn', () => {
  // 1,000 rows of 60 px, 68 px apart.
  const layout = layoutRows(keys(1000), new Map(), 60, GAP);
  const drawn = (viewTop: number, viewBottom: number, pinned: number[] = [], overscan = 0) =>
    windowRows(layout, { viewTop, viewBottom, overscan, gap: GAP, pinned });

  it.each([
    ['the top of the list', 0, 600, 0, 8],
    ['a view starting inside a row', 100, 700, 1, 10],
    ['a view starting in the gap after a row', 65, 665, 1, 9],
    ['a view past the end', 70_000, 70_600, 999, 999],
    ['a view above the list', -900, -300, 0, 0]
  ])('for %s are those the view touches', (_, top, bottom, first, last) => {
    const { rows } = drawn(top, bottom);
    expect(rows[0].index).toBe(first);
    expect(rows.at(-1)!.index).toBe(last);
    expect(rows.map((r) => r.index)).toEqual(Array.from({ length: last - first + 1 }, (_, i) => first + i));
  });

  it('stand in for the rows left out with space before and after, so the list keeps its height', () => {
    const { rows, after } = drawn(680, 1000);
    expect(rows[0]).toEqual({ index: 10, before: 680 });
    expect(rows.slice(1).every((r) => r.before === 0)).toBe(true);
    const last = rows.at(-1)!.index;
    // The flow adds one gap after each drawn row but the last.
    const flowed = rows.length * 60 + (rows.length - 1) * GAP;
    expect(680 + flowed + after).toBe(layout.offsets[1000] - GAP);
    expect(after).toBe(layout.offsets[1000] - layout.offsets[last + 1]);
  });

  it('widen the view by the overscan on both sides', () => {
    const { rows } = drawn(6800, 7400, [], 300);
    expect(rows[0].index).toBe(95);
    expect(rows.at(-1)!.index).toBe(113);
  });

  it('keep pinned rows drawn far from the view, in list order, with the space between them', () => {
    const { rows, after } = drawn(6800, 7400, [900, 3, 101]);
    expect(rows.map((r) => r.index)).toEqual([3, 100, 101, 102, 103, 104, 105, 106, 107, 108, 900]);
    expect(rows[0].before).toBe(3 * 68);
    expect(rows[1].before).toBe(100 * 68 - 4 * 68);
    expect(rows[2].before).toBe(0);
    expect(rows.at(-1)!.before).toBe(900 * 68 - 109 * 68);
    expect(after).toBe(1000 * 68 - 901 * 68);
  });

  it('are none for an empty list, and pins outside the list are ignored', () => {
    expect(
      windowRows(layoutRows([], new Map(), 60, GAP), { viewTop: 0, viewBottom: 600, overscan: 0, gap: GAP })
    ).toEqual({
      rows: [],
      after: 0
    });
    expect(drawn(0, 100, [-1, 5000]).rows.map((r) => r.index)).toEqual([0, 1]);
  });
});

describe('keeping the rows in view in place', () => {
  const before = layoutRows(keys(50), new Map(), 60, GAP);

  it('has no anchor while the top of the list is in view, so new calls show at the top', () => {
    expect(anchorAt(before, keys(50), 0, GAP)).toBeNull();
    expect(anchorAt(before, keys(50), -40, GAP)).toBeNull();
  });

  it('scrolls by the height of rows added above the view, and by what rows above it grew', () => {
    const anchor = anchorAt(before, keys(50), 700, GAP);
    expect(anchor).toEqual({ key: 'c10', offset: -20 });
    const added = layoutRows(['new1', 'new2', ...keys(50)], new Map(), 60, GAP);
    expect(anchorShift(added, anchor, 700)).toBe(136);
    const grown = layoutRows(keys(50), new Map([['c2', 460]]), 60, GAP);
    expect(anchorShift(grown, anchor, 700)).toBe(400);
  });

  it('does not scroll when only rows below the anchor change, or the anchor left the list', () => {
    const anchor = anchorAt(before, keys(50), 700, GAP);
    expect(anchorShift(layoutRows(keys(50), new Map([['c30', 460]]), 60, GAP), anchor, 700)).toBe(0);
    expect(anchorShift(layoutRows(keys(5), new Map(), 60, GAP), anchor, 700)).toBe(0);
    expect(anchorShift(before, null, 700)).toBe(0);
  });
});
