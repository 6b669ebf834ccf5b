// What the renderer hands to the component of an element type.

import type { Component, Snippet } from 'svelte';
import type { UiElement } from './ui-spec';

export interface MarkdownProps {
  text: string;
  streaming: boolean;
}

export interface ElementComponentProps {
  element: UiElement;
  /** Runs the element's bindings of the event. */
  emit: (event: string) => void;
  /** The element's children, in order. */
  children: Snippet;
  markdown: Component<MarkdownProps>;
}
