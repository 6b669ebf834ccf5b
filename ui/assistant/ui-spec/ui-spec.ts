// The interface specification: a small document that lists elements by key, names the root, each
// element's children and the actions its events trigger. The client builds these itself (replies,
// questions, proposed actions) and draws them with the renderer beside this module.

import type { ElementKind } from './catalog';

/** A parameter value of a binding. */
export type PlainValue = string | number | boolean | null;
export type BindingParams = Record<string, PlainValue>;

export interface Binding {
  action: string;
  params: BindingParams;
}

export interface ElementProps {
  /** One of the catalog kinds; any other kind draws as text. */
  kind: ElementKind | (string & {});
  text?: string;
  title?: string;
  disabled?: boolean;
  checked?: boolean;
  streaming?: boolean;
  variant?: 'primary' | 'secondary';
  /** A button whose choice was taken. */
  selected?: boolean;
}

export interface UiElement {
  /** "Element", the only entry of the catalog; other types draw nothing. */
  type: string;
  props: ElementProps;
  children?: string[];
  on?: Record<string, Binding | Binding[]>;
}

export interface UiSpec {
  root: string;
  elements: Record<string, UiElement>;
}

/** The catalog's actions and what each one's handler receives. */
export interface ActionParams {
  shareOnCalls: { checked: boolean };
  choose: { answer: string };
  approve: { id: string };
  reject: { id: string };
  /** Handled for question cards only. */
  preview: { voice: string; speed?: string };
}

export type ActionName = keyof ActionParams;

export type UiSpecHandlers = { [A in ActionName]?: (params: ActionParams[A]) => unknown };

const hasOwn = (record: object, key: string) => Object.prototype.hasOwnProperty.call(record, key);

/** The element a key names, when the interface specification holds one. */
export function elementAt(spec: UiSpec | null | undefined, key: string): UiElement | null {
  if (!spec?.elements || !hasOwn(spec.elements, key)) return null;
  return spec.elements[key] ?? null;
}

/** The bindings of one event of an element, in order. */
export function bindingsOf(element: UiElement, event: string): Binding[] {
  const bound = element.on && hasOwn(element.on, event) ? element.on[event] : undefined;
  if (!bound) return [];
  return Array.isArray(bound) ? bound : [bound];
}

/**
 * Runs the bindings of an event in order, each through the handler its action names. Bindings
 * without a handler, and events without bindings, do nothing.
 */
export function emitEvent(element: UiElement, event: string, handlers: UiSpecHandlers): void {
  for (const binding of bindingsOf(element, event)) {
    const handler = hasOwn(handlers, binding.action)
      ? (handlers as Record<string, ((params: BindingParams) => unknown) | undefined>)[binding.action]
      : undefined;
    if (typeof handler === 'function') handler(binding.params);
  }
}
