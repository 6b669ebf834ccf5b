// Where a help popover opens: under its "?" button with its right edge at the button's, or above
// the button when there is no room below, always a margin away from the window's edges.

export const POPOVER_MAX_WIDTH = 280;
const WIDTH_ALLOWANCE = 32;
const SIDE_MARGIN = 16;
const EDGE_MARGIN = 12;
const GAP = 8;

export interface ButtonBox {
  top: number;
  right: number;
  bottom: number;
}

export interface PopoverPlacement {
  top: number;
  left: number;
  width: number;
}

export function placePopover(
  button: ButtonBox,
  height: number,
  viewport: { width: number; height: number }
): PopoverPlacement {
  const width = Math.max(0, Math.min(POPOVER_MAX_WIDTH, viewport.width - WIDTH_ALLOWANCE));
  const left = Math.max(SIDE_MARGIN, Math.min(button.right - width, viewport.width - width - SIDE_MARGIN));
  let top = button.bottom + GAP;
  if (top + height > viewport.height - EDGE_MARGIN) top = button.top - GAP - height;
  top = Math.max(EDGE_MARGIN, Math.min(top, viewport.height - height - EDGE_MARGIN));
  return { top, left, width };
}
