// Windowing of a long list of rows of varying height: which rows to draw for the part of the
// list in view, and the space that stands in for the rows left out. Heights are kept per row
// key, so a refreshed list with the same rows lays out as before; rows not yet measured count
// with an estimate. Pure functions: the view measures, scrolls and draws.

export interface RowLayout {
  /** offsets[i] is the top of row i, in px from the list's top; offsets[n] is the height of the
   *  whole list plus one gap. */
  offsets: Float64Array;
  /** Index of each key. */
  index: Map<string, number>;
}

/** Tops of the rows laid out one after another, `gap` apart. */
export function layoutRows(
  keys: readonly string[],
  heights: ReadonlyMap<string, number>,
  estimate: number,
  gap: number
): RowLayout {
  const offsets = new Float64Array(keys.length + 1);
  const index = new Map<string, number>();
  let top = 0;
  for (let i = 0; i < keys.length; i++) {
    offsets[i] = top;
    index.set(keys[i], i);
    top += (heights.get(keys[i]) ?? estimate) + gap;
  }
  offsets[keys.length] = top;
  return { offsets, index };
}

/** The height a row not yet measured is given: the median of those measured, else `fallback`. */
export function estimateHeight(heights: ReadonlyMap<string, number>, fallback: number): number {
  if (heights.size === 0) return fallback;
  const sorted = [...heights.values()].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

/** First index whose row ends below `y` (the row holding `y`, or the next one). */
function firstRowEndingAfter(offsets: Float64Array, y: number, gap: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid + 1] - gap > y) high = mid;
    else low = mid + 1;
  }
  return low;
}

export interface DrawnRow {
  index: number;
  /** Space to leave before the row, beyond the list's gap: the height of the rows left out. */
  before: number;
}

export interface RowWindow {
  rows: DrawnRow[];
  /** Space after the last drawn row: the height of the rows left out below it. */
  after: number;
}

export interface WindowRequest {
  /** The part of the list in view, in px from the list's top (may reach past either end). */
  viewTop: number;
  viewBottom: number;
  /** Rows drawn beyond each edge of the view, in px. */
  overscan: number;
  gap: number;
  /** Indexes drawn wherever they are: the focused row, rows that hold open details. */
  pinned?: Iterable<number>;
}

/** The rows to draw: those within the view and its overscan, and the pinned ones, in order. */
export function windowRows({ offsets }: RowLayout, request: WindowRequest): RowWindow {
  const count = offsets.length - 1;
  if (count === 0) return { rows: [], after: 0 };
  const { gap } = request;
  const top = Math.max(0, request.viewTop - request.overscan);
  const bottom = request.viewBottom + request.overscan;
  const first = Math.min(firstRowEndingAfter(offsets, top, gap), count - 1);
  let last = first;
  while (last + 1 < count && offsets[last + 1] < bottom) last++;

  const chosen = new Set<number>();
  for (let i = first; i <= last; i++) chosen.add(i);
  for (const i of request.pinned ?? []) if (i >= 0 && i < count) chosen.add(i);
  const order = [...chosen].sort((a, b) => a - b);

  const rows: DrawnRow[] = [];
  let previous = -1;
  for (const i of order) {
    // The flow already places a row one gap after the one before it.
    const before = previous < 0 ? offsets[i] : offsets[i] - offsets[previous + 1];
    rows.push({ index: i, before });
    previous = i;
  }
  return { rows, after: offsets[count] - offsets[previous + 1] };
}

export interface Anchor {
  key: string;
  /** The row's top less the view's top when the anchor was taken. */
  offset: number;
}

/** The row at the top of the view, to keep in place when rows above it change. */
export function anchorAt({ offsets }: RowLayout, keys: readonly string[], viewTop: number, gap: number): Anchor | null {
  if (keys.length === 0 || viewTop <= 0) return null;
  const i = firstRowEndingAfter(offsets, viewTop, gap);
  if (i >= keys.length) return null;
  return { key: keys[i], offset: offsets[i] - viewTop };
}

/** How far to scroll so that the anchor's row is where it was in the view; 0 when it is gone
 *  or has not moved. */
export function anchorShift(layout: RowLayout, anchor: Anchor | null, viewTop: number): number {
  if (!anchor) return 0;
  const i = layout.index.get(anchor.key);
  if (i === undefined) return 0;
  const shift = layout.offsets[i] - anchor.offset - viewTop;
  return Math.abs(shift) < 0.5 ? 0 : shift;
}
