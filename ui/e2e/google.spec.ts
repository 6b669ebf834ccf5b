import { test, expect } from './fixtures';

test.describe('Google sign-in in a plain browser', () => {
  test('the service’s simulated Google signs in a test account and opens the workspace', async ({ page, backend }) => {
    await page.goto('/login');
    await page.getByRole('button', { name: 'Google', exact: true }).click();

    await expect(page).toHaveURL(new RegExp(`^${backend.url}/sim/google/`));
    await expect(page.getByText('local test Google')).toBeVisible();
    await page.getByRole('button', { name: /Avery Quinn/ }).click();

    await expect(page.getByRole('button', { name: 'Account menu' }).getByText('avery.quinn@example.com')).toBeVisible();
    await expect(page).toHaveURL(/\/app\/assistants$/);
    expect(await page.evaluate(() => localStorage.getItem('quorbell_auth_token'))).not.toBeNull();
  });

  test('cancelling at Google comes back to the sign-in screen with the reason', async ({ page, backend }) => {
    void backend;
    await page.goto('/login');
    await page.getByRole('button', { name: 'Google', exact: true }).click();
    await page.getByRole('button', { name: 'Cancel' }).click();

    await expect(page).toHaveURL(/\/login\?error=access_denied$/);
    await expect(page.getByRole('alert')).toHaveText('Google sign-in was cancelled.');
  });
});
