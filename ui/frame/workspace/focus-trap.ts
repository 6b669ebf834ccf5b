// Keeping Tab inside an element (the navigation drawer in the narrow layout).

const CANDIDATES = 'button, input, select, textarea, a[href], [tabindex="0"]';

function shown(element: HTMLElement): boolean {
  if (element.getClientRects().length === 0) return false;
  return getComputedStyle(element).visibility !== 'hidden';
}

/** The enabled, visible controls of `container` that Tab reaches, in document order. */
export function tabStops(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (element) =>
      !(element as HTMLButtonElement).disabled && element.tabIndex >= 0 && !element.closest('[inert]') && shown(element)
  );
}

/** Moves focus for a Tab or Shift+Tab so that it cycles within `container`. */
export function cycleTab(event: KeyboardEvent, container: HTMLElement): void {
  if (event.key !== 'Tab') return;
  const stops = tabStops(container);
  if (stops.length === 0) {
    event.preventDefault();
    return;
  }
  const current = stops.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey
    ? current <= 0
      ? stops.length - 1
      : current - 1
    : current < 0 || current === stops.length - 1
      ? 0
      : current + 1;
  event.preventDefault();
  stops[next].focus();
}
