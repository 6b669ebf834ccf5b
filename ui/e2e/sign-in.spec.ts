import { test, expect } from './fixtures';
import { createAccount, freshEmail, latestMail, linkToken } from './accounts';
import { dismissAgentCreation } from './agents';

const PASSWORD = 'correct horse battery';

test.describe('e-mail sign-in', () => {
  test('register, verify from the outbox, sign in and reach the workspace', async ({ page, backend }) => {
    const email = freshEmail();
    await page.goto('/register');
    await expect(page).toHaveTitle('Create account | Quorbell');
    const create = page.getByRole('button', { name: 'Create account' });
    await page.getByLabel('Email').fill(email.replace('.com', ''));
    await expect(create).toBeDisabled();
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Name').fill('Ada Lovelace');
    await page.getByLabel('Password').fill(PASSWORD);
    await create.click();
    await expect(page.getByRole('status')).toHaveText('Check your inbox to verify your email, then sign in.');
    await expect(page).toHaveURL(/\/register$/);

    // Signing in straight away sends no second link within the minute, and the screen says so.
    await page.goto('/login');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect(page.getByRole('alert')).toHaveText(
      'Please verify your email address before signing in. A verification link was sent less than a minute ago, so no new one was sent. Check your inbox.'
    );

    const mail = await latestMail(backend, email, 'verify');
    await page.goto(mail.webLink);
    await page.getByRole('button', { name: 'Verify email address' }).click();
    await expect(page.getByRole('heading', { name: 'Email verified' })).toBeVisible();

    await page.goto('/login');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect(page).toHaveURL(/\/app\/assistants$/);
    await dismissAgentCreation(page);
    await expect(page.getByRole('button', { name: 'Account menu' }).getByText('Ada Lovelace')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Account menu' }).getByText(email)).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem('quorbell_auth_token'))).toMatch(/^\S{20,}$/);

    await page.getByRole('button', { name: 'Account menu' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await expect(page).toHaveURL(/\/login$/);
    expect(await page.evaluate(() => localStorage.getItem('quorbell_auth_token'))).toBeNull();
  });

  test('a wrong password marks both fields invalid and points them at the alert', async ({ page, backend }) => {
    const email = await createAccount(backend, 'Ada', PASSWORD);
    await page.goto('/login');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill('not the password');
    await page.getByRole('button', { name: 'Sign in' }).click();

    const alert = page.getByRole('alert');
    await expect(alert).not.toBeEmpty();
    const alertId = await alert.getAttribute('id');
    for (const field of [page.getByLabel('Email'), page.getByLabel('Password', { exact: true })]) {
      await expect(field).toHaveAttribute('aria-invalid', 'true');
      await expect(field).toHaveAttribute('aria-describedby', alertId!);
    }
    await expect(page).toHaveURL(/\/login$/);
  });

  test('request a reset link, choose a new password from it and sign in with that', async ({ page, backend }) => {
    const email = await createAccount(backend, 'Grace Hopper', PASSWORD);
    await page.goto('/forgot-password');
    await page.getByLabel('Email').fill(email);
    await page.getByRole('button', { name: 'Send reset link' }).click();
    await expect(page.getByRole('status')).toHaveText(
      'If an account exists, a reset link has been sent. Check your inbox.'
    );

    const mail = await latestMail(backend, email, 'reset');
    await page.goto(`/reset-password?token=${encodeURIComponent(linkToken(mail.deepLink))}`);
    await expect(page).toHaveTitle('Choose a new password | Quorbell');
    await expect(page.getByLabel('Reset token')).toHaveCount(0);
    await page.getByLabel('New password', { exact: true }).fill('a brand new password');
    await page.getByRole('button', { name: 'Update password' }).click();
    await expect(page.getByRole('status')).toHaveText('Your password has been updated. You can now sign in.');

    await page.getByRole('link', { name: 'sign in', exact: true }).click();
    await expect(page).toHaveURL(/\/login$/);
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill('a brand new password');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect(page.getByRole('button', { name: 'Account menu' }).getByText('Grace Hopper')).toBeVisible();
  });

  test('announces the new title after a client-side navigation', async ({ page, backend }) => {
    void backend;
    await page.goto('/login');
    await page.getByRole('link', { name: 'Sign up' }).click();
    await expect(page).toHaveTitle('Create account | Quorbell');
    await expect(page.locator('[aria-live="assertive"]')).toHaveText('Create account | Quorbell');
  });
});
