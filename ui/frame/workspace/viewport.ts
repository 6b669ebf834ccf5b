// Follows the visual viewport, so that the conversation stays above an on-screen keyboard.

export interface ViewportBox {
  height: number;
  top: number;
}

/** Calls `apply` with the visual viewport's height and top now and on every change, unless zoomed. */
export function trackViewport(win: Window, apply: (box: ViewportBox) => void): () => void {
  const viewport = win.visualViewport;
  const update = () => {
    if (!viewport) return apply({ height: win.innerHeight, top: 0 });
    if (viewport.scale !== 1) return;
    apply({ height: viewport.height, top: viewport.offsetTop });
  };
  update();
  viewport?.addEventListener('resize', update);
  viewport?.addEventListener('scroll', update);
  win.addEventListener('resize', update);
  return () => {
    viewport?.removeEventListener('resize', update);
    viewport?.removeEventListener('scroll', update);
    win.removeEventListener('resize', update);
  };
}
