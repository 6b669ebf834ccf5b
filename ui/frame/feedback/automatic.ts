// The sounds every control makes without being marked: on click for buttons, links and the
// like, on change for checkboxes, radios, ranges and selects. Always at the subtle emphasis.

import { ACTION_SELECTOR, IGNORE_SELECTOR, isDisabled, isElement } from './dom';
import type { Direction, SoundKind } from './kinds';
import type { Feedback } from './player';

export interface AutomaticSound {
  kind: SoundKind;
  direction?: Direction;
}

const CONTROL_SELECTOR = [
  'button',
  'a[href]',
  'summary',
  ...['button', 'tab', 'option', 'menuitem', 'switch'].map((role) => `[role="${role}"]`),
  'input[type="checkbox"]',
  'input[type="radio"]'
].join(',');

const CLOSE_LABEL = /^(close|dismiss)\b/i;
const CLOSE_GLYPHS: ReadonlySet<string> = new Set(['×', '✕', '✖']);

function accessibleLabel(element: Element): string {
  const ids = element.getAttribute('aria-labelledby');
  if (ids) {
    const doc = element.ownerDocument;
    const text = ids
      .split(/\s+/)
      .map((id) => (id ? (doc.getElementById(id)?.textContent ?? '') : ''))
      .join(' ')
      .trim();
    if (text) return text;
  }
  const label = element.getAttribute('aria-label')?.trim();
  if (label) return label;
  const text = element.textContent?.trim();
  if (text) return text;
  return element.getAttribute('title')?.trim() ?? '';
}

function closes(control: Element): boolean {
  return (
    control.matches('[data-icon="close"]') ||
    control.querySelector('[data-icon="close"]') !== null ||
    CLOSE_LABEL.test(accessibleLabel(control)) ||
    CLOSE_GLYPHS.has(control.textContent?.trim() ?? '')
  );
}

/** Inside an ignored region, or inside a marked element, which makes its own sound. */
function silenced(element: Element): boolean {
  return element.closest(IGNORE_SELECTOR) !== null || element.closest(ACTION_SELECTOR) !== null;
}

/** What a click on `target` sounds like, read before the page reacts to it; null for silence. */
export function clickSound(target: Element): AutomaticSound | null {
  const control = target.closest(CONTROL_SELECTOR);
  if (!control || silenced(target) || isDisabled(control) || control.localName === 'input') return null;
  const role = control.getAttribute('role');

  if (closes(control)) return { kind: 'close' };
  if (control.localName === 'a') return { kind: 'navigate' };
  if (role === 'switch' || control.hasAttribute('aria-pressed')) {
    const on = control.getAttribute('aria-checked') === 'true' || control.getAttribute('aria-pressed') === 'true';
    return { kind: 'toggle', direction: on ? 'back' : 'forward' };
  }
  if (role === 'tab' || role === 'option' || role === 'menuitem') return { kind: 'select' };
  if (control.localName === 'summary') {
    const details = control.parentElement;
    const open = details?.localName === 'details' && details.hasAttribute('open');
    return { kind: open ? 'close' : 'open' };
  }
  if (control.hasAttribute('aria-expanded')) {
    return { kind: control.getAttribute('aria-expanded') === 'true' ? 'close' : 'open' };
  }
  return { kind: 'tap' };
}

/** What a change of `target` sounds like; null for silence. */
export function changeSound(target: Element): AutomaticSound | null {
  if (silenced(target)) return null;
  if (target.localName === 'select') return { kind: 'select' };
  if (target.localName !== 'input') return null;
  const input = target as HTMLInputElement;
  if (input.type === 'checkbox') return { kind: 'toggle', direction: input.checked ? 'forward' : 'back' };
  if (input.type === 'radio' || input.type === 'range') return { kind: 'select' };
  return null;
}

export function installAutomaticSounds(
  doc: Document,
  feedback: Feedback,
  isTrusted: (event: Event) => boolean
): () => void {
  const sound = (found: AutomaticSound | null) => {
    if (found) feedback.play(found.kind, { emphasis: 'subtle', direction: found.direction });
  };
  const onClick = (event: MouseEvent) => {
    if (!isTrusted(event) || event.button !== 0 || !isElement(event.target)) return;
    sound(clickSound(event.target));
  };
  const onChange = (event: Event) => {
    if (!isTrusted(event) || !isElement(event.target)) return;
    sound(changeSound(event.target));
  };
  doc.addEventListener('click', onClick, true);
  doc.addEventListener('change', onChange, true);
  return () => {
    doc.removeEventListener('click', onClick, true);
    doc.removeEventListener('change', onChange, true);
  };
}
