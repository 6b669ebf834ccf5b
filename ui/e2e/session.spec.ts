import { test, expect } from './fixtures';
import { createAccount, signedInToken, storeTokenFirst, TOKEN_KEY } from './accounts';

const storedToken = (page: import('@playwright/test').Page) =>
  page.evaluate((key) => localStorage.getItem(key), TOKEN_KEY);

test.describe('the guards', () => {
  test('a stored token the service rejects goes through the workspace guard to "/login"', async ({ page, backend }) => {
    void backend;
    await storeTokenFirst(page, 'no-such-session');
    const bootstrap = page.waitForResponse((response) => response.url().endsWith('/app/bootstrap'));
    await page.goto('/');
    expect((await bootstrap).status()).toBe(401);
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole('heading', { name: 'Sign in' })).toBeVisible();
    expect(await storedToken(page)).toBeNull();
  });

  test('a bootstrap that answers HTML clears the token', async ({ page, backend }) => {
    const email = await createAccount(backend, 'Ada', 'correct horse battery');
    await storeTokenFirst(page, await signedInToken(backend, email, 'correct horse battery'));
    await page.route('**/app/bootstrap', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><p>captive portal</p>' })
    );
    await page.goto('/app/calls');
    await expect(page).toHaveURL(/\/login$/);
    expect(await storedToken(page)).toBeNull();
  });

  test('a signed-in user skips the sign-in screen, but not the reset screen', async ({ page, backend }) => {
    const email = await createAccount(backend, 'Ada', 'correct horse battery');
    await storeTokenFirst(page, await signedInToken(backend, email, 'correct horse battery'));
    const bootstraps: string[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/app/bootstrap')) bootstraps.push(page.url());
    });

    await page.goto('/reset-password');
    await expect(page.getByRole('heading', { name: 'Choose a new password' })).toBeVisible();
    await expect(page.getByLabel('Reset token')).toBeVisible();
    expect(bootstraps).toEqual([]);

    await page.goto('/login');
    await expect(page).toHaveURL(/\/app\/assistants$/);
    await expect(page.getByRole('button', { name: 'Account menu' }).getByText(email)).toBeVisible();
  });

  test('"/app" opens the first section and "/" the sign-in screen when signed out', async ({ page, backend }) => {
    const email = await createAccount(backend, 'Ada', 'correct horse battery');
    await page.goto('/');
    await expect(page).toHaveURL(/\/login$/);
    await page.evaluate(
      ([key, token]) => localStorage.setItem(key, token),
      [TOKEN_KEY, await signedInToken(backend, email, 'correct horse battery')]
    );
    await page.goto('/app');
    await expect(page).toHaveURL(/\/app\/assistants$/);
    await expect(page).toHaveTitle('Assistants | Quorbell');
  });

  test('an unreachable service shows the error page, whose button signs out', async ({ page, backend }) => {
    void backend;
    await storeTokenFirst(page, 'kept-token');
    await page.route('**/app/bootstrap', (route) => route.abort('connectionrefused'));
    await page.goto('/app/assistants');
    await expect(page).toHaveTitle('Error | Quorbell');
    await expect(page.getByRole('heading', { name: 'Unable to load workspace' })).toBeVisible();
    await expect(
      page.getByText(
        'Unable to reach Quorbell backend (http://127.0.0.1:8731). Make sure the backend is running or check your connection.'
      )
    ).toBeVisible();
    expect(await storedToken(page)).toBe('kept-token');

    await page.getByRole('button', { name: 'Go to Sign In' }).click();
    await expect(page).toHaveURL(/\/login$/);
    expect(await storedToken(page)).toBeNull();
  });

  test('an unknown path shows "Not Found"', async ({ page, backend }) => {
    void backend;
    await page.goto('/no/such/route');
    await expect(page.getByRole('heading', { name: 'Unable to load workspace' })).toBeVisible();
    await expect(page.getByText('Not Found', { exact: true })).toBeVisible();
  });

  test('the zoom shortcuts are cancelled', async ({ page, backend }) => {
    void backend;
    await page.goto('/login');
    await expect(page.getByRole('heading', { name: 'Sign in' })).toBeVisible();
    const cancelled = await page.evaluate(() =>
      [
        { key: '=', ctrlKey: true },
        { key: '-', metaKey: true },
        { key: '=', ctrlKey: false }
      ].map((init) => {
        const event = new KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true });
        document.body.dispatchEvent(event);
        return event.defaultPrevented;
      })
    );
    expect(cancelled).toEqual([true, true, false]);
  });
});
