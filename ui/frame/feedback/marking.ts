// The marking engine: elements that carry an action attribute sound with their own kind and
// emphasis. A mouse press sounds at once; the click it leads to then stays silent. Any other
// click (keyboard, touch, pen) sounds when it arrives.

import { ACTION_SELECTOR, EMPHASIS_ATTRIBUTE, isDisabled, isElement, markedKind } from './dom';
import { emphasisOf, inputOf, type Emphasis, type InputKind, type SoundKind } from './kinds';
import type { Feedback } from './player';

export interface MarkedSound {
  element: Element;
  kind: SoundKind;
  emphasis: Emphasis;
}

/**
 * The nearest marked element at or above `target`. A label that holds its control stands for
 * that control, as a click on the label is a click on the control.
 */
export function markedElement(target: Element): Element | null {
  for (let element: Element | null = target; element; element = element.parentElement) {
    if (element.localName === 'label') {
      const control: HTMLElement | null = (element as HTMLLabelElement).control;
      if (control && control !== element && element.contains(control) && control.matches(ACTION_SELECTOR))
        return control;
    }
    if (element.matches(ACTION_SELECTOR)) return element;
  }
  return null;
}

/** The sound a press or click on `target` makes through its marked element; null for none. */
export function markedSound(target: Element): MarkedSound | null {
  const element = markedElement(target);
  if (!element || isDisabled(element)) return null;
  const kind = markedKind(element);
  if (!kind) return null;
  const emphasis = emphasisOf(element.closest(`[${EMPHASIS_ATTRIBUTE}]`)?.getAttribute(EMPHASIS_ATTRIBUTE));
  return { element, kind, emphasis };
}

export function installMarking(
  doc: Document,
  feedback: Feedback,
  isTrusted: (event: Event) => boolean,
  setTimer: (callback: () => void, ms: number) => unknown
): () => void {
  /** The marked element the last primary mouse press sounded for. */
  let pressed: Element | null = null;
  /** The pointer type of the last press of any kind, for clicks that do not carry one. */
  let lastPointer: InputKind | undefined;

  const onPointerDown = (event: PointerEvent) => {
    if (!isTrusted(event)) return;
    pressed = null;
    lastPointer = inputOf(event.pointerType);
    if (event.pointerType !== 'mouse' || event.button !== 0 || !isElement(event.target)) return;
    const found = markedSound(event.target);
    if (!found) return;
    pressed = found.element;
    feedback.play(found.kind, { emphasis: found.emphasis, input: 'mouse' });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (isTrusted(event)) pressed = null;
  };

  const onClick = (event: MouseEvent) => {
    if (!isTrusted(event) || !isElement(event.target)) return;
    const found = markedSound(event.target);
    if (!found) return;
    if (found.element === pressed) {
      // The press already sounded. A label passes its click on to its control within the same
      // task, so the press is forgotten only once that task is over.
      const element = pressed;
      setTimer(() => {
        if (pressed === element) pressed = null;
      }, 0);
      return;
    }
    const pointer = 'pointerType' in event ? inputOf((event as PointerEvent).pointerType) : undefined;
    const input: InputKind | undefined = event.detail === 0 ? 'keyboard' : (pointer ?? lastPointer);
    feedback.play(found.kind, { emphasis: found.emphasis, input });
  };

  doc.addEventListener('pointerdown', onPointerDown, true);
  doc.addEventListener('keydown', onKeyDown, true);
  doc.addEventListener('click', onClick, true);
  return () => {
    doc.removeEventListener('pointerdown', onPointerDown, true);
    doc.removeEventListener('keydown', onKeyDown, true);
    doc.removeEventListener('click', onClick, true);
  };
}
