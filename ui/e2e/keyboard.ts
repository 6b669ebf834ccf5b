// The keyboard walk: Tab from the top of a screen until focus comes round again, checking at each
// stop that focus moved, that the element is on screen and that it looks focused; then every
// control of the screen that Tab did not reach must be reached by the arrow keys of its widget.
import { test, type Page } from '@playwright/test';

export interface WalkResult {
  screen: string;
  stops: number;
  /** Stops whose element is hidden, off screen or looks the same focused and unfocused. */
  withoutFocus: string[];
  /** Controls neither Tab nor their widget's arrow keys reached. */
  unreachable: string[];
  /** Where Tab got stuck or went round a part of the screen only. */
  traps: string[];
}

export interface WalkOptions {
  /** Tab is kept inside this element (an open modal dialog): the walk starts inside it. */
  within?: string;
  /** Upper bound of Tab presses. */
  limit?: number;
  /** Whether the result counts in the run's summary line (not for the walk's own tests). */
  record?: boolean;
}

interface Stop {
  id: string;
  label: string;
  /** Why the element does not count as visibly focused, or '' when it does. */
  problem: string;
  /** Focus left the element the walk is kept in. */
  outside?: boolean;
}

interface Missed {
  id: string;
  label: string;
  /** A control of the same widget that Tab reached, where its arrow keys start. */
  entry: string | null;
  vertical: boolean;
}

/** Page-side helpers, installed once per document. */
function installWalker() {
  type Probe = {
    counter: number;
    focused: Map<string, string>;
    stop(scope: string | null): { id: string; label: string; problem: string; outside: boolean } | null;
    left(id: string): string;
    controls(scope: string | null): Missed[];
    mark(): string | null;
  };
  const win = window as unknown as { __walk?: Probe };
  if (win.__walk) return;

  const PROPS = [
    'outline-style',
    'outline-width',
    'outline-color',
    'box-shadow',
    'border-top-color',
    'border-bottom-color',
    'border-top-width',
    'background-color',
    'color',
    'text-decoration-line'
  ];
  const COMPOSITE =
    '[role=tablist], [role=menu], [role=menubar], [role=listbox], [role=radiogroup], [role=tree], [role=grid], [role=toolbar]';

  function deepActive(): Element | null {
    let active: Element | null = document.activeElement;
    while (active?.shadowRoot?.activeElement) active = active.shadowRoot.activeElement;
    return active === document.body || active === document.documentElement ? null : active;
  }
  function idOf(element: Element): string {
    const html = element as HTMLElement;
    if (!html.dataset.walkId) html.dataset.walkId = String(++probe.counter);
    return html.dataset.walkId;
  }
  function labelOf(element: Element): string {
    const html = element as HTMLElement;
    const role = element.getAttribute('role') ?? element.tagName.toLowerCase();
    const labelledby = element.getAttribute('aria-labelledby');
    const name =
      element.getAttribute('aria-label') ??
      (labelledby ? document.getElementById(labelledby.split(' ')[0])?.textContent : null) ??
      (html as HTMLInputElement).labels?.[0]?.textContent ??
      element.getAttribute('placeholder') ??
      element.getAttribute('title') ??
      html.innerText ??
      '';
    return `${role} "${name.replace(/\s+/g, ' ').trim().slice(0, 48)}"`;
  }
  // What shows focus: the element itself; for a field also the frame a few levels around it
  // and its labels (a hidden check box is drawn by its label).
  function signature(element: Element): string {
    const parts: Element[] = [element];
    if (element.matches('input, textarea, select, [contenteditable]'))
      for (let at = element.parentElement, depth = 1; at && depth < 3; at = at.parentElement, depth++) parts.push(at);
    for (const label of (element as HTMLInputElement).labels ?? []) parts.push(label);
    return parts
      .flatMap((part) => {
        const style = getComputedStyle(part);
        const after = getComputedStyle(part, '::after');
        return [
          ...PROPS.map((name) => style.getPropertyValue(name)),
          after.content,
          after.getPropertyValue('box-shadow')
        ];
      })
      .join('|');
  }
  function onScreen(element: Element): string {
    const html = element as HTMLElement;
    let target: Element = element;
    const box = element.getBoundingClientRect();
    // A visually hidden input is seen through its label.
    if ((box.width <= 1 || box.height <= 1) && (html as HTMLInputElement).labels?.length)
      target = (html as HTMLInputElement).labels![0];
    const rect = target.getBoundingClientRect();
    if (rect.width < 2 || rect.height < 2) return 'has no size';
    if (!target.checkVisibility({ opacityProperty: true, visibilityProperty: true })) return 'is hidden';
    const x = Math.min(Math.max(rect.left + rect.width / 2, 0), innerWidth - 1);
    const y = Math.min(Math.max(rect.top + rect.height / 2, 0), innerHeight - 1);
    if (rect.bottom <= 0 || rect.top >= innerHeight || rect.right <= 0 || rect.left >= innerWidth)
      return 'is off screen';
    const hit = document.elementFromPoint(x, y);
    if (hit && hit !== target && !target.contains(hit) && !hit.contains(target) && !element.contains(hit))
      return `is covered by ${labelOf(hit)}`;
    return '';
  }
  function available(element: Element): boolean {
    const html = element as HTMLElement & { disabled?: boolean };
    if (html.disabled || element.closest('[inert], [aria-hidden=true], fieldset:disabled')) return false;
    if (element.closest('details:not([open])') && !element.matches('details > summary')) return false;
    const box = element.getBoundingClientRect();
    const labelled = (html as HTMLInputElement).labels?.length;
    if (!labelled && (box.width < 2 || box.height < 2)) return false;
    return element.checkVisibility({ visibilityProperty: true, opacityProperty: true });
  }

  const probe: Probe = {
    counter: 0,
    focused: new Map(),
    stop(scope) {
      const element = deepActive();
      if (!element) return null;
      const id = idOf(element);
      probe.focused.set(id, signature(element));
      const outside = scope !== null && !document.querySelector(scope)?.contains(element);
      return { id, label: labelOf(element), problem: onScreen(element), outside };
    },
    // Called once focus has left the element: does it look any different now?
    left(id) {
      const element = document.querySelector(`[data-walk-id="${id}"]`);
      const before = probe.focused.get(id);
      if (!element || before === undefined) return '';
      return signature(element) === before ? 'looks the same focused and unfocused' : '';
    },
    controls(scope) {
      const root = scope ? document.querySelector(scope) : document;
      if (!root) return [];
      const selector = [
        'button',
        'a[href]',
        'input:not([type=hidden])',
        'select',
        'textarea',
        'summary',
        '[contenteditable=""], [contenteditable=true]',
        '[tabindex]:not([tabindex="-1"])',
        '[role=button], [role=link], [role=tab], [role=menuitem], [role=menuitemradio], [role=menuitemcheckbox]',
        '[role=option], [role=radio], [role=checkbox], [role=switch], [role=slider], [role=treeitem]'
      ].join(', ');
      const found = [...root.querySelectorAll(selector)].filter(available);
      // Elements that answer a press without being a control: no key reaches them.
      for (const element of root.querySelectorAll('div, span, li, p, img, svg, section, article, header')) {
        const events = Object.getOwnPropertySymbols(element).find((symbol) => symbol.description === 'events');
        const handlers = events ? (element as unknown as Record<symbol, Record<string, unknown>>)[events] : undefined;
        if (!handlers?.click || element.getAttribute('role') || !available(element)) continue;
        // A frame that hands presses to the field inside it is reached through that field.
        if (element.querySelector('button, input, textarea, select, a[href], [tabindex]')) continue;
        found.push(element);
      }
      return found
        .filter(
          (element) =>
            !(element as HTMLElement).dataset.walkId || !probe.focused.has((element as HTMLElement).dataset.walkId!)
        )
        .map((element) => {
          // Radio buttons of one name, or the items of a composite widget, share the arrow keys.
          const name = element.matches('input[type=radio]') ? (element as HTMLInputElement).name : '';
          const container = name ? (element.closest('form') ?? document.body) : element.closest(COMPOSITE);
          const members = container
            ? name
              ? [...container.querySelectorAll(`input[type=radio][name="${CSS.escape(name)}"]`)]
              : [...container.querySelectorAll('*')].filter((member) => member.closest(COMPOSITE) === container)
            : [];
          const reached = (member: Element) =>
            Boolean(
              (member as HTMLElement).dataset.walkId && probe.focused.has((member as HTMLElement).dataset.walkId!)
            );
          // A list box that a combo box controls is moved through from the combo box.
          const owner =
            container?.id && container.matches('[role=listbox]')
              ? [...document.querySelectorAll(`[aria-controls~="${CSS.escape(container.id)}"]`)].find(reached)
              : undefined;
          const entry = owner ?? members.find(reached);
          const vertical =
            container?.getAttribute('aria-orientation') === 'vertical' ||
            (container?.matches('[role=menu], [role=listbox], [role=tree]') &&
              container.getAttribute('aria-orientation') !== 'horizontal');
          return {
            id: idOf(element),
            label: labelOf(element),
            entry: entry ? idOf(entry) : null,
            vertical: Boolean(vertical)
          };
        });
    },
    mark() {
      let element = deepActive();
      if (!element) return null;
      // Focus that stays on a combo box moves through its options as the active descendant.
      const active = element.getAttribute('aria-activedescendant');
      if (active) element = document.getElementById(active) ?? element;
      const id = idOf(element);
      probe.focused.set(id, signature(element));
      return id;
    }
  };
  win.__walk = probe;
}

const FIRST = 'walk-start';

/** Puts the starting point of sequential focus before everything else of the page or `within`. */
async function startAtTop(page: Page, within?: string): Promise<void> {
  await page.evaluate(
    ({ within, first }) => {
      document.getElementById(first)?.remove();
      const start = document.createElement('span');
      start.id = first;
      start.tabIndex = -1;
      start.style.position = 'fixed';
      start.style.top = '0';
      const parent = within ? document.querySelector(within) : document.body;
      (parent ?? document.body).prepend(start);
      start.focus({ preventScroll: true });
    },
    { within, first: FIRST }
  );
}

/**
 * Walks `screen` with Tab, then with the arrow keys of the widgets Tab reached, and records the
 * result for the run's summary line.
 */
export async function walk(page: Page, screen: string, options: WalkOptions = {}): Promise<WalkResult> {
  const limit = options.limit ?? 250;
  await page.evaluate(installWalker);
  await startAtTop(page, options.within);
  // The pointer is kept away from the page, so no hover styles mix in.
  await page.mouse.move(0, 0);
  const result: WalkResult = { screen, stops: 0, withoutFocus: [], unreachable: [], traps: [] };
  const stops: Stop[] = [];
  const seen = new Set<string>();
  let previous: Stop | null = null;
  let outside = 0;

  const leave = async (stop: Stop | null) => {
    if (!stop) return;
    const problem = stop.problem || (await page.evaluate((id) => window.__walk!.left(id), stop.id));
    if (problem) result.withoutFocus.push(`${stop.label} ${problem}`);
  };

  for (let press = 0; press < limit; press++) {
    await page.keyboard.press('Tab');
    const stop = (await page.evaluate((scope) => window.__walk!.stop(scope), options.within ?? null)) as Stop | null;
    await page.evaluate(() => document.getElementById('walk-start')?.remove());
    if (!stop) {
      // Past the last control focus leaves the page for the browser; the next Tab comes back.
      await leave(previous);
      previous = null;
      if (++outside > 1) break;
      continue;
    }
    if (stop.outside) {
      result.traps.push(`Tab leaves ${options.within} for ${stop.label}`);
      break;
    }
    if (previous && stop.id === previous.id) {
      result.traps.push(`Tab stays on ${stop.label}`);
      break;
    }
    if (seen.has(stop.id)) {
      await leave(previous);
      if (stop.id !== stops[0].id) result.traps.push(`Tab goes round from ${previous?.label} to ${stop.label}`);
      break;
    }
    await leave(previous);
    seen.add(stop.id);
    stops.push(stop);
    previous = stop;
    if (press === limit - 1) result.traps.push(`no way round after ${limit} presses`);
  }
  result.stops = stops.length;
  if (process.env.KEYBOARD_WALK_DEBUG)
    console.log(
      screen,
      stops.map(({ label }) => label)
    );

  // Controls Tab missed, tried through the arrow keys of the widget that Tab reached around them.
  const missed = await page.evaluate((scope) => window.__walk!.controls(scope), options.within ?? null);
  const entries = new Map<string, { count: number; vertical: boolean }>();
  for (const { entry, vertical } of missed)
    if (entry) entries.set(entry, { count: (entries.get(entry)?.count ?? 0) + 1, vertical });
  const reached = new Set<string>();
  // Last widget first: moving through a tab list replaces the panels after it.
  for (const [entry, { count, vertical }] of [...entries].sort(([a], [b]) => Number(b) - Number(a))) {
    const focused = await page.evaluate((entry) => {
      const element = document.querySelector<HTMLElement>(`[data-walk-id="${entry}"]`);
      element?.focus();
      return element !== null;
    }, entry);
    if (!focused) continue;
    const [forward, back] = vertical ? ['ArrowDown', 'ArrowUp'] : ['ArrowRight', 'ArrowLeft'];
    let moves = 0;
    let round = false;
    while (moves <= count + 1 && !round) {
      await page.keyboard.press(forward);
      moves++;
      const at = await page.evaluate(() => window.__walk!.mark());
      if (at) reached.add(at);
      round = at === entry;
    }
    // Back where the widget was: a tab list or a radio group selects as it moves.
    if (!round) for (let i = 0; i < moves; i++) await page.keyboard.press(back);
  }
  result.unreachable = missed.filter(({ id }) => !reached.has(id)).map(({ label }) => label);

  if (options.record !== false)
    test.info().annotations.push({ type: 'keyboard-walk', description: JSON.stringify(result) });
  return result;
}

declare global {
  interface Window {
    __walk?: {
      focused: Map<string, string>;
      stop(scope: string | null): Stop | null;
      left(id: string): string;
      controls(scope: string | null): Missed[];
      mark(): string | null;
    };
  }
}
