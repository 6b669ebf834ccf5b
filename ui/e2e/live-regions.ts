// Checks of what the interface announces to assistive technology through its live regions.
import { expect, test, type Page } from '@playwright/test';

/**
 * Watches the page's live regions from its first document: a region counts as present once it
 * is rendered (in the accessibility tree), and what it said then is kept. A text is announced
 * when it lands in a region that was present before, without that text: a region created
 * together with its text, or shown only once it has one, says nothing to a screen reader. An
 * alert is the exception: assistive technology announces an alert as it appears.
 */
export async function watchLiveRegions(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const LIVE = '[role=status], [role=alert], [role=log], [aria-live]:not([aria-live=off])';
    // Each region's texts while rendered, in order.
    const said = new WeakMap<Element, string[]>();
    const scan = () => {
      for (const region of document.querySelectorAll(LIVE)) {
        if (!region.checkVisibility({ visibilityProperty: true }) || region.closest('[aria-hidden=true]')) continue;
        const texts = said.get(region) ?? [];
        const text = region.textContent ?? '';
        if (texts.at(-1) !== text) texts.push(text);
        said.set(region, texts);
      }
    };
    new MutationObserver(scan).observe(document, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: ['class', 'style', 'hidden', 'role', 'aria-live', 'aria-hidden']
    });
    (window as unknown as { __announced: (text: string) => string }).__announced = (text) => {
      scan();
      const regions = [...document.querySelectorAll(LIVE)].filter((region) => region.textContent?.includes(text));
      if (regions.length === 0) return `"${text}" is in no live region`;
      // The innermost region holding the text is the one that speaks it.
      const region = regions.at(-1)!;
      if (region.getAttribute('role') === 'alert') return '';
      const texts = said.get(region);
      if (texts === undefined) return `"${text}" is in a live region that is not rendered`;
      // The text must follow a moment when the region was there without it.
      const arrived = texts.findLastIndex((earlier) => !earlier.includes(text));
      if (arrived < 0 || arrived === texts.length - 1) return `"${text}" came with its live region`;
      return '';
    };
  });
}

/** Expects `text` to have been announced (see `watchLiveRegions`) and counts the region. */
export async function expectAnnounced(page: Page, name: string, text: string): Promise<void> {
  await expect.poll(() => page.evaluate((text) => document.body.textContent?.includes(text), text)).toBe(true);
  const problem = await page.evaluate(
    (text) => (window as unknown as { __announced: (text: string) => string }).__announced(text),
    text
  );
  expect.soft(problem, name).toBe('');
  test.info().annotations.push({ type: 'live-region', description: name });
}
