// Where a menu opens: at least as wide as its trigger, below it or above it when there is not
// room, always a margin away from the window's edges.

export const MENU_WIDTH = 266;
export const MENU_MAX_HEIGHT = 320;
export const COMPACT_MENU_MAX_HEIGHT = 256;
export const WINDOW_MARGIN = 12;
const WINDOW_WIDTH_ALLOWANCE = 32;
const GAP = 6;

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface PlacementRequest {
  trigger: Rect;
  /** The height the menu's entries need. */
  contentHeight: number;
  viewport: { width: number; height: number };
  /** The menu's own width before the trigger's is applied. */
  width?: number;
  maxHeight?: number;
  prefer?: 'below' | 'above';
}

export interface Placement {
  top: number;
  left: number;
  width: number;
  maxHeight: number;
  side: 'below' | 'above';
}

export function placeMenu({
  trigger,
  contentHeight,
  viewport,
  width = MENU_WIDTH,
  maxHeight = MENU_MAX_HEIGHT,
  prefer = 'below'
}: PlacementRequest): Placement {
  const menuWidth = Math.max(0, Math.min(Math.max(width, trigger.width), viewport.width - WINDOW_WIDTH_ALLOWANCE));
  const wanted = Math.min(contentHeight, maxHeight);
  const room = {
    below: viewport.height - WINDOW_MARGIN - (trigger.top + trigger.height + GAP),
    above: trigger.top - GAP - WINDOW_MARGIN
  };
  const other = prefer === 'below' ? 'above' : 'below';
  const side = room[prefer] >= wanted || room[prefer] >= room[other] ? prefer : other;
  const height = Math.max(0, Math.min(wanted, room[side]));

  const top = side === 'below' ? trigger.top + trigger.height + GAP : trigger.top - GAP - height;
  const rightmost = viewport.width - WINDOW_MARGIN - menuWidth;
  const left = Math.max(WINDOW_MARGIN, Math.min(trigger.left, rightmost));
  return { top, left, width: menuWidth, maxHeight: Math.max(0, Math.min(maxHeight, room[side])), side };
}
