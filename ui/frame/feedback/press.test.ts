import { afterEach, describe, expect, it } from 'vitest';
import { mouseDown } from './fake-events';
import { installPressScale, PRESS_VARIABLE } from './press';

let remove = () => {};
afterEach(() => {
  remove();
  document.body.innerHTML = '';
});

function press(html: string, size: { width: number; height: number }, init?: PointerEventInit): string {
  remove = installPressScale(document);
  document.body.innerHTML = html;
  const element = document.querySelector('#e') as HTMLElement;
  element.getBoundingClientRect = () => ({
    ...size,
    x: 0,
    y: 0,
    top: 0,
    left: 0,
    right: size.width,
    bottom: size.height,
    toJSON() {}
  });
  (document.querySelector('#t') ?? element).dispatchEvent(mouseDown(init));
  return element.style.getPropertyValue(PRESS_VARIABLE);
}

describe('press scale', () => {
  it.each<[string, string, { width: number; height: number }, string, PointerEventInit?]>([
    ['a 40 px button', '<button id="e">OK</button>', { width: 40, height: 40 }, '0.97'],
    [
      'a 300 px button, by its larger side',
      '<button id="e"><span id="t">Continue</span></button>',
      { width: 300, height: 44 },
      '0.99'
    ],
    ['a 150 px isolate link', '<a class="isolate" href="/" id="e">Go</a>', { width: 150, height: 30 }, '0.98'],
    ['a gradient link', '<a class="bg-primary-gradient" id="e">Go</a>', { width: 60, height: 30 }, '0.97'],
    [
      'a tall shiny call to action, by its larger side',
      '<div class="shiny-cta" id="e">Start</div>',
      { width: 50, height: 200 },
      '0.985'
    ],
    ['a touch press', '<button id="e">OK</button>', { width: 300, height: 40 }, '0.99', { pointerType: 'touch' }],
    ['a plain link', '<a href="/" id="e">Go</a>', { width: 300, height: 40 }, ''],
    ['a disabled button', '<button disabled id="e">OK</button>', { width: 300, height: 40 }, ''],
    ['an aria-disabled button', '<button aria-disabled="true" id="e">OK</button>', { width: 300, height: 40 }, ''],
    ['a button with data-no-press', '<button data-no-press id="e">OK</button>', { width: 300, height: 40 }, ''],
    ['a secondary press', '<button id="e">OK</button>', { width: 300, height: 40 }, '', { button: 2 }]
  ])('%s', (_, html, size, expected, init) => {
    expect(press(html, size, init)).toBe(expected);
  });

  it('adds the rule that applies the variable while mounted', () => {
    remove = installPressScale(document);
    const rule = document.head.querySelector('style[data-press-scale]')?.textContent ?? '';
    expect(rule).toContain(`var(${PRESS_VARIABLE}, 0.97)`);
    remove();
    expect(document.head.querySelector('style[data-press-scale]')).toBeNull();
  });
});
