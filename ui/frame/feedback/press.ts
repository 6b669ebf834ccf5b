// Press scale: a pressed button shrinks by a fixed few pixels, so large buttons shrink by a
// smaller fraction than small ones. The pointer-down handler sets the factor on the element;
// the style rule applies it while the element is active.

import { isDisabled, isElement } from './dom';

export const PRESS_VARIABLE = '--button-press-scale';
const PRESSABLE = 'button, a.isolate, a.bg-primary-gradient, .shiny-cta';

/** The scale for an element whose larger side is `size` pixels: 3 px smaller, at most 3 %. */
export function pressScale(size: number): number {
  return 1 - Math.min(0.03, 3 / size);
}

export const PRESS_STYLE = `:where(${PRESSABLE}):active:not(:disabled):not([aria-disabled="true"]):not([data-no-press]) {
  scale: var(${PRESS_VARIABLE}, 0.97);
}
:where(${PRESSABLE}) {
  transition: scale 90ms ease-out;
}`;

export function installPressScale(doc: Document): () => void {
  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0 || !isElement(event.target)) return;
    const element = event.target.closest(PRESSABLE);
    if (!element || isDisabled(element) || element.hasAttribute('data-no-press')) return;
    const box = element.getBoundingClientRect();
    (element as HTMLElement).style.setProperty(PRESS_VARIABLE, String(pressScale(Math.max(box.width, box.height))));
  };
  const style = doc.createElement('style');
  style.dataset.pressScale = '';
  style.textContent = PRESS_STYLE;
  doc.head.append(style);
  doc.addEventListener('pointerdown', onPointerDown, true);
  return () => {
    doc.removeEventListener('pointerdown', onPointerDown, true);
    style.remove();
  };
}
