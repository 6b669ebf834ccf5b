// Agents against the local service: the first agent, the plan limit on a second, editing with
// the debounced save, deleting, and voice previews where only the latest one plays.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent, dismissAgentCreation } from './agents';

const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });

test.describe('agents', () => {
  test('the first sign-in asks for an agent, which opens in its editor; a second one is a plan limit', async ({
    page,
    backend
  }) => {
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    const dialog = page.getByRole('dialog', { name: 'Create your first agent' });
    await expect(dialog).toBeVisible();
    const create = dialog.getByRole('button', { name: 'Create agent' });
    await expect(create).toBeDisabled();
    await dialog.getByPlaceholder('What should we call your agent?').fill('   ');
    await expect(create).toBeDisabled();
    await createFirstAgent(page, '  Reception  ');

    await expect(editor(page).getByRole('heading', { name: 'Reception' })).toBeVisible();
    await expect(editor(page).getByRole('tab', { name: 'Profile' })).toHaveAttribute('aria-selected', 'true');
    await expect(editor(page).getByLabel('Name', { exact: true })).toHaveValue('Reception');
    await expect(
      page.locator('header.conversation-header').getByRole('button', { name: 'Edit Reception' })
    ).toBeVisible();

    await page.getByRole('button', { name: 'Create agent' }).click();
    const limit = page.getByRole('dialog', { name: 'Free plan limit' });
    await expect(limit).toContainText('does not include additional agents.');
    await limit.getByRole('button', { name: 'Close', exact: true }).click();

    await page.getByRole('button', { name: 'Browse templates' }).click();
    const library = page.getByRole('dialog', { name: 'Assistant library' });
    await library.getByRole('button', { name: 'Preview Lead qualifier' }).click();
    await library.getByRole('button', { name: 'Use template' }).click();
    await expect(library).toHaveCount(0);
    await expect(limit).toContainText('does not include additional agents.');
  });

  test('a template prefills the creation, and its appended message reaches the new agent', async ({
    page,
    backend
  }) => {
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await dismissAgentCreation(page);
    await page.getByRole('button', { name: 'Browse templates' }).click();
    const library = page.getByRole('dialog', { name: 'Assistant library' });
    await library.getByRole('searchbox', { name: 'Search templates' }).fill('customer care');
    await expect(library.getByRole('button', { name: /^Preview / })).toHaveText([
      /Receptionist/,
      /Follow-up assistant/
    ]);
    await library.getByRole('button', { name: 'Preview Follow-up assistant' }).click();
    await expect(library).toContainText('Female Australian · Normal speed');
    await library.getByPlaceholder('Chat to edit instructions…').fill('Always mention the opening hours.');
    await page.keyboard.press('Enter');
    await expect(library.getByRole('status')).toHaveText('Added your message to the instructions.');
    await library.getByRole('button', { name: 'Use template' }).click();

    const dialog = page.getByRole('dialog', { name: 'Create your first agent' });
    await expect(dialog.getByPlaceholder('What should we call your agent?')).toHaveValue('Follow-up assistant');
    await dialog.getByRole('button', { name: 'Create agent' }).click();
    await expect(editor(page).getByLabel('Instructions')).toHaveValue(
      /before placing a call\.\n\nAlways mention the opening hours\.$/
    );
  });

  test('edits are saved 450 ms after the last change and survive a reload; deleting the only agent empties the workspace', async ({
    page,
    backend
  }) => {
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await createFirstAgent(page, 'Reception');

    const puts: { at: number; body: string }[] = [];
    page.on('request', (request) => {
      if (request.method() === 'PUT' && request.url().endsWith('/app/data/workspace'))
        puts.push({ at: Date.now(), body: request.postData() ?? '' });
    });
    await expect.poll(() => puts.length).toBe(1); // the regular save after the creation write
    const name = editor(page).getByLabel('Name', { exact: true });
    await name.fill('Front desk');
    const typed = Date.now();
    await editor(page).getByRole('button', { name: 'Violet avatar' }).click();
    await editor(page).locator('summary', { hasText: 'Proactivity' }).click();
    await editor(page).getByRole('radio', { name: /^High/ }).check();
    const lastChange = Date.now();
    await expect(editor(page).locator('summary', { hasText: 'Proactivity' })).toContainText('High');
    await expect.poll(() => puts.length, { timeout: 5000 }).toBe(2);
    expect(puts[1].at - typed).toBeGreaterThanOrEqual(440);
    expect(puts[1].at - lastChange).toBeGreaterThanOrEqual(400);
    const saved = JSON.parse(puts[1].body).value;
    expect(saved).toMatchObject({
      messages: {},
      customVoices: [],
      editor: null,
      model: 'Auto',
      permission: 'Ask before actions'
    });
    expect(saved.agents[0]).toMatchObject({ name: 'Front desk', color: 'var(--color-chart-5)', proactivity: 'High' });

    await page.reload();
    await expect(
      page.locator('header.conversation-header').getByRole('button', { name: 'Edit Front desk' })
    ).toBeVisible();
    await page.locator('header.conversation-header').getByRole('button', { name: 'Edit Front desk' }).click();
    await expect(editor(page).getByRole('button', { name: 'Violet avatar' })).toHaveAttribute('aria-pressed', 'true');

    await editor(page).getByRole('button', { name: 'Delete agent' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete this agent?' });
    await expect(confirm).toContainText('The saved agent configuration will be permanently removed from your account.');
    await confirm.getByRole('button', { name: 'Delete agent' }).click();
    await expect(page.getByRole('heading', { name: 'Create your first agent' })).toBeVisible();
    await expect(editor(page)).toHaveCount(0);
    await page.reload();
    await expect(page.getByRole('dialog', { name: 'Create your first agent' })).toBeVisible();
  });

  test('in the compact layout, a chat intent or clearing the conversation stops the voice preview', async ({
    page,
    backend
  }) => {
    await page.setViewportSize({ width: 1000, height: 800 });
    await page.addInitScript(() => {
      const counts = { played: 0 };
      (window as unknown as { counts: typeof counts }).counts = counts;
      HTMLMediaElement.prototype.play = function () {
        counts.played++;
        return Promise.resolve();
      };
    });
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await createFirstAgent(page, 'Reception');

    // Each preview's answer waits until the test lets it through.
    const held: (() => void)[] = [];
    await page.route('**/app/voices?*', async (route) => {
      const url = new URL(route.request().url());
      const response = await route.fetch({ url: `${backend.url}${url.pathname}${url.search}` });
      await new Promise<void>((resolve) => held.push(resolve));
      await route.fulfill({ response });
    });
    const played = () => page.evaluate(() => (window as unknown as { counts: { played: number } }).counts.played);

    for (const action of ['Edit agent', 'Clear conversation']) {
      if ((await editor(page).count()) === 0)
        await page.locator('header.conversation-header').getByRole('button', { name: 'Edit Reception' }).click();
      await editor(page).getByRole('button', { name: 'Preview voice' }).click();
      await expect.poll(() => held.length).toBe(1);
      await editor(page).getByRole('button', { name: action, exact: true }).click();
      await expect(editor(page)).toHaveCount(0);
      held.shift()!();
      await page.waitForTimeout(300);
      expect(await played()).toBe(0);
    }
  });

  test('two quick speed changes play only the second preview', async ({ page, backend }) => {
    // Records what the page plays instead of sending it to a sound device.
    await page.addInitScript(() => {
      const played: number[] = [];
      const sizes = new Map<string, number>();
      (window as unknown as { played: number[] }).played = played;
      const create = URL.createObjectURL.bind(URL);
      URL.createObjectURL = (blob: Blob | MediaSource) => {
        const url = create(blob);
        if (blob instanceof Blob) sizes.set(url, blob.size);
        return url;
      };
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        played.push(sizes.get(this.src) ?? -1);
        return Promise.resolve();
      };
    });
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await createFirstAgent(page, 'Reception');

    const answered: Record<string, number> = {};
    let releaseSlow!: () => void;
    const slowHeld = new Promise<void>((resolve) => (releaseSlow = resolve));
    await page.route('**/app/voices?*', async (route) => {
      const url = new URL(route.request().url());
      const response = await route.fetch({ url: `${backend.url}${url.pathname}${url.search}` });
      const body = await response.body();
      answered[url.searchParams.get('speed')!] = body.length;
      if (url.searchParams.get('speed') === '0.9') await slowHeld;
      await route.fulfill({ response, body });
    });

    const speed = editor(page).getByRole('radiogroup', { name: 'Playback speed' });
    await speed.getByRole('radio', { name: 'Slow' }).click();
    await speed.getByRole('radio', { name: 'Fast' }).click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { played: number[] }).played.length)).toBe(1);
    releaseSlow();
    await expect.poll(() => Object.keys(answered).sort()).toEqual(['0.9', '1.1']);
    await page.waitForTimeout(300);
    const played = await page.evaluate(() => (window as unknown as { played: number[] }).played);
    expect(played).toEqual([answered['1.1']]);
    expect(answered['1.1']).not.toBe(answered['0.9']);
    await expect(speed.getByRole('radio', { name: 'Fast' })).toHaveAttribute('aria-checked', 'true');
  });
});
