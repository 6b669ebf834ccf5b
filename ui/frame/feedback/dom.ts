// Element tests shared by the automatic sounds, the marking engine and press scale.

import { resolveSound, type SoundKind } from './kinds';

/** Kinds an element can be marked with, in the order their attributes are read. */
export const ACTION_KINDS = [
  'tap',
  'select',
  'toggle',
  'open',
  'close',
  'navigate'
] as const satisfies readonly SoundKind[];

export const actionAttribute = (kind: (typeof ACTION_KINDS)[number]) => `data-tonelet-${kind}`;

export const ACTION_SELECTOR = ACTION_KINDS.map((kind) => `[${actionAttribute(kind)}]`).join(',');
export const EMPHASIS_ATTRIBUTE = 'data-tonelet-emphasis';
export const IGNORE_SELECTOR = '[data-sound-ignore]';

export function isElement(target: EventTarget | null): target is Element {
  return target !== null && (target as Node).nodeType === 1;
}

export function isDisabled(element: Element): boolean {
  return element.matches(':disabled') || element.getAttribute('aria-disabled') === 'true';
}

/**
 * The kind an element's action attribute plays: the attribute's own kind, or the kind or alias
 * its non-empty value names. Null when the element carries no action attribute.
 */
export function markedKind(element: Element): SoundKind | null {
  for (const kind of ACTION_KINDS) {
    const value = element.getAttribute(actionAttribute(kind));
    if (value === null) continue;
    return (value !== '' && resolveSound(value)) || kind;
  }
  return null;
}
