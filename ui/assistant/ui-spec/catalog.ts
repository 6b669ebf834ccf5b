// The one element type of the catalog and its kinds: what each kind draws as and the texts it
// shows.

export const ELEMENT_TYPE = 'Element';

export const ELEMENT_KINDS = [
  'card',
  'choice-card',
  'options',
  'actions',
  'button',
  'heading',
  'text',
  'hint',
  'markdown',
  'status',
  'checkbox'
] as const;

export type ElementKind = (typeof ELEMENT_KINDS)[number];

export const CARD_LABELS = {
  minimize: 'Minimize card',
  expand: 'Expand card',
  close: 'Close card'
} as const;

/** Accessible names of the kinds drawn as a labelled group. */
export const GROUP_LABELS = {
  'choice-card': 'Chat choices',
  options: 'Suggested replies',
  actions: 'Approval actions'
} as const;

export function isElementKind(kind: unknown): kind is ElementKind {
  return (ELEMENT_KINDS as readonly unknown[]).includes(kind);
}

/** The kind an element is drawn as: its own when the catalog knows it, else text. */
export function drawnKind(kind: unknown): ElementKind {
  return isElementKind(kind) ? kind : 'text';
}

/** The event a checkbox emits when it changes to the given state. */
export function checkboxEvent(checked: boolean): 'enabled' | 'disabled' {
  return checked ? 'enabled' : 'disabled';
}

/** The key of the button that previews what the button keyed `key` chooses. */
export function previewKeyOf(key: string): string {
  return `${key}-preview`;
}

/**
 * The children of an element as they are laid out: one by one, except that a preview button
 * and the button right after it that it previews form one unit, so the two never part across
 * lines.
 */
export function childUnits(children: readonly string[]): string[][] {
  const units: string[][] = [];
  for (const key of children) {
    const previous = units.at(-1);
    if (previous?.length === 1 && previous[0] === previewKeyOf(key)) previous.push(key);
    else units.push([key]);
  }
  return units;
}

/** The collapse toggle's label for a card in the given state. */
export function collapseLabel(collapsed: boolean): string {
  return collapsed ? CARD_LABELS.expand : CARD_LABELS.minimize;
}
