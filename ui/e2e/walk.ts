// The accessibility walk's shared steps: the layouts of the two window sizes, the editor's
// sections and popovers, and the registration of a walk's tests at both sizes.
import type { Locator, Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { AxeWalk, SIZES } from './axe';
import type { Backend } from './servers';

export const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
export const summary = (page: Page, title: string) => editor(page).locator('summary', { hasText: title }).first();
export const section = (page: Page, title: string) =>
  editor(page)
    .locator('details', { has: page.locator('summary', { hasText: title }) })
    .first();
export const header = (page: Page) => page.locator('header.conversation-header');

/** Opens a disclosure section unless it is open already (some open by themselves). */
export async function expand(details: Locator): Promise<void> {
  await expect(details).toBeVisible();
  if ((await details.getAttribute('open')) === null) await details.locator('summary').first().click();
  await expect(details).toHaveAttribute('open', '');
}

export async function devPost(backend: Backend, path: string, body: unknown): Promise<void> {
  const answer = await fetch(`${backend.url}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  expect(answer.ok, await answer.clone().text()).toBe(true);
}

// The layouts of the two sizes: below 768 px the sidebar is a drawer, below 1200 px the header
// gathers its panels in "Conversation options".
export const isNarrow = (page: Page) => (page.viewportSize()?.width ?? 0) < 768;
export const isCompact = (page: Page) => (page.viewportSize()?.width ?? 0) < 1200;

/** The sidebar: opened as the drawer in the narrow layout, where it hides behind a button. */
export async function openSidebar(page: Page): Promise<void> {
  if (!isNarrow(page)) return;
  await page.getByRole('button', { name: 'Open navigation' }).click();
  await expect(page.getByRole('button', { name: 'Dismiss navigation' })).toBeVisible();
}

/** A side panel or the Files dialog, from its header button or, in the compact layout, the options menu. */
export async function openFromHeader(page: Page, entry: 'Knowledge' | 'Tasks' | 'Files'): Promise<void> {
  if (isCompact(page)) {
    await header(page).getByRole('button', { name: 'Conversation options' }).click();
    await page.getByRole('menuitem', { name: entry, exact: true }).click();
  } else {
    const name = entry === 'Knowledge' ? 'Agent knowledge' : entry;
    await header(page).getByRole('button', { name, exact: true }).click();
  }
}

export async function closePanel(panel: Locator): Promise<void> {
  await panel
    .getByRole('button', { name: /^Close / })
    .first()
    .click();
  await expect(panel).toHaveCount(0);
}

/** Opens a select row's menu, scans it and chooses `option`. */
export async function chooseScanned(
  walk: AxeWalk,
  page: Page,
  scope: Locator,
  select: string,
  option: string,
  name: string
) {
  await scope.getByRole('button', { name: select, exact: true }).click();
  await expect(page.getByRole('menuitemradio', { name: option, exact: true })).toBeVisible();
  await walk.dialog(name);
  await page.getByRole('menuitemradio', { name: option, exact: true }).click();
}

/** Opens a help popover by its button, scans it and closes it with Escape. */
export async function helpPopover(walk: AxeWalk, page: Page, label: string): Promise<void> {
  await editor(page)
    .getByRole('button', { name: `About ${label}` })
    .click();
  const popover = page.getByRole('dialog', { name: `${label} help` });
  await expect(popover).toBeVisible();
  await walk.dialog(`${label} help popover`);
  await page.keyboard.press('Escape');
  await expect(popover).toHaveCount(0);
}

/** Connects the account's calendar through the simulated consent page, without a browser. */
export async function connectCalendar(backend: Backend, bearer: string): Promise<void> {
  const started = await fetch(`${backend.url}/app/connectors/calendar`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ native: true })
  });
  const form = new URLSearchParams(new URL(((await started.json()) as { url: string }).url).search);
  form.set('email', 'avery.quinn@example.com');
  form.set('name', 'Avery Quinn');
  const chosen = await fetch(`${backend.url}/sim/google/o/oauth2/v2/auth`, {
    method: 'POST',
    body: form,
    redirect: 'manual'
  });
  expect((await fetch(chosen.headers.get('location') ?? '')).ok).toBe(true);
}

export type Step = (page: Page, backend: Backend, walk: AxeWalk) => Promise<void>;

/** Registers one test per walk and window size; each runs in its own page and service. */
export function walkAtBothSizes(describe: string, walks: [string, Step][]): void {
  test.describe(describe, () => {
    test.describe.configure({ timeout: 120_000 });
    for (const size of SIZES) {
      for (const [title, steps] of walks) {
        test(`${title} at ${size.width}×${size.height}`, async ({ page, backend }, info) => {
          await page.setViewportSize(size);
          await steps(page, backend, new AxeWalk(page, info));
        });
      }
    }
  });
}
