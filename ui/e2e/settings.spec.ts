// The Settings page against the local service: the name, a first password for a Google-only
// account, the tab list from the keyboard, and deleting the account.
import { test, expect } from './fixtures';
import { signedInToken, signInFirst } from './accounts';
import { dismissAgentCreation } from './agents';

test.describe('Settings', () => {
  test('a new name is saved and shown everywhere; a blank one is refused', async ({ page, backend }) => {
    const email = await signInFirst(page, backend, 'Ada Lovelace');
    await page.goto('/app/settings');
    await dismissAgentCreation(page);
    await expect(page.getByRole('tab', { name: 'Account' })).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByText(email).first()).toBeVisible();

    await page.getByRole('button', { name: 'Edit name' }).click();
    const field = page.getByRole('textbox', { name: 'Name' });
    await expect(field).toBeFocused();
    await field.fill('   ');
    await field.press('Enter');
    expect(await field.evaluate((input: HTMLInputElement) => input.validationMessage)).toBe('Please enter a name.');

    await field.fill('Ada King');
    await field.press('Enter');
    await expect(page.getByRole('button', { name: 'Edit name' })).toBeFocused();
    await expect(page.getByRole('main').getByText('Ada King', { exact: true })).toBeVisible();
    // The sidebar's account button reads the reloaded page data.
    await expect(page.getByRole('button', { name: 'Account menu' })).toContainText('Ada King');
    await page.reload();
    await dismissAgentCreation(page);
    await expect(page.getByRole('main').getByText('Ada King', { exact: true })).toBeVisible();

    // Escape drops an edit.
    await page.getByRole('button', { name: 'Edit name' }).click();
    await page.getByRole('textbox', { name: 'Name' }).fill('Someone else');
    await page.getByRole('textbox', { name: 'Name' }).press('Escape');
    await expect(page.getByRole('main').getByText('Ada King', { exact: true })).toBeVisible();
  });

  test('the tabs answer the arrow keys and the address chooses the tab', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await page.goto('/app/settings?tab=nothing');
    await dismissAgentCreation(page);
    const account = page.getByRole('tab', { name: 'Account' });
    await expect(account).toHaveAttribute('aria-selected', 'true');
    await account.focus();
    await page.keyboard.press('ArrowLeft');
    await expect(page.getByRole('tab', { name: 'Data controls' })).toBeFocused();
    await expect(page.getByRole('tab', { name: 'Data controls' })).toHaveAttribute('aria-selected', 'true');
    await page.keyboard.press('Home');
    await expect(account).toHaveAttribute('aria-selected', 'true');

    await page.goto('/app/settings?calendar=1&tab=data');
    await expect(page.getByRole('tab', { name: 'Connectors' })).toHaveAttribute('aria-selected', 'true');
    await page.goto('/app/settings?tab=phone');
    await expect(page).toHaveURL(/\/app\/assistants\?phone=setup$/);
  });

  test('a Google-only account adds a password and can then sign in with it', async ({ page, backend }) => {
    await page.goto('/login');
    await page.getByRole('button', { name: 'Google', exact: true }).click();
    await page.getByRole('button', { name: /Avery Quinn/ }).click();
    await expect(page).toHaveURL(/\/app\/assistants$/);
    await dismissAgentCreation(page);
    await page.getByRole('button', { name: 'Settings', exact: true }).click();

    const card = page.getByRole('region', { name: 'Authentication' });
    await expect(card.getByText('Not connected')).toBeVisible();
    await card.getByRole('button', { name: 'Add password' }).click();
    await expect(card.getByLabel('Current password')).toHaveCount(0);
    await expect(card.getByText('Use 8–128 characters.', { exact: true })).toBeVisible();
    await card.getByLabel('New password', { exact: true }).fill('a long new secret');
    await card.getByLabel('Confirm new password').fill('a different secret');
    await card.getByRole('button', { name: 'Save password' }).click();
    await expect(card.getByRole('alert')).toHaveText('Passwords do not match.');

    await card.getByLabel('Confirm new password').fill('a long new secret');
    await card.getByRole('button', { name: 'Save password' }).click();
    await expect(card.getByRole('button', { name: 'Change password' })).toBeVisible();
    await expect(card.getByText('Not connected')).toHaveCount(0);
    expect(await signedInToken(backend, 'avery.quinn@example.com', 'a long new secret')).not.toBe('');
  });

  test('deleting the account needs DELETE typed exactly and ends on the sign-in screen', async ({ page, backend }) => {
    const email = await signInFirst(page, backend);
    await page.goto('/app/settings?tab=data');
    await dismissAgentCreation(page);
    await page.getByRole('button', { name: 'Delete account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete account' });
    await expect(dialog.getByRole('heading', { name: 'Delete your account?' })).toBeVisible();
    const confirm = dialog.getByRole('button', { name: 'Delete account permanently' });
    await dialog.getByLabel('Type DELETE to confirm').fill('delete');
    await expect(confirm).toBeDisabled();
    await dialog.getByLabel('Type DELETE to confirm').fill('DELETE');
    await confirm.click();
    await expect(page).toHaveURL(/\/login/);

    const signIn = await fetch(`${backend.url}/api/auth/sign-in/email`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password: 'correct horse battery' })
    });
    expect(signIn.status).toBe(401);
  });
});
