// The page keeps its scale: pinch gestures, Ctrl/Meta with the wheel and the zoom shortcuts
// (Ctrl/Meta with "+", "=", "-" or "0") are cancelled.

const ZOOM_KEYS = new Set(['+', '=', '-', '0']);

function cancel(event: Event): void {
  event.preventDefault();
}

function onWheel(event: WheelEvent): void {
  if (event.ctrlKey || event.metaKey) event.preventDefault();
}

function onKeyDown(event: KeyboardEvent): void {
  if ((event.ctrlKey || event.metaKey) && ZOOM_KEYS.has(event.key)) event.preventDefault();
}

let installed: (() => void) | null = null;

/** Installs the lock once per document; returns the function that removes it. */
export function installZoomLock(target: Window = window): () => void {
  if (installed) return installed;
  const active = { passive: false } as const;
  target.addEventListener('gesturestart', cancel, active);
  target.addEventListener('gesturechange', cancel, active);
  target.addEventListener('wheel', onWheel, active);
  target.addEventListener('keydown', onKeyDown);
  installed = () => {
    target.removeEventListener('gesturestart', cancel);
    target.removeEventListener('gesturechange', cancel);
    target.removeEventListener('wheel', onWheel);
    target.removeEventListener('keydown', onKeyDown);
    installed = null;
  };
  return installed;
}
