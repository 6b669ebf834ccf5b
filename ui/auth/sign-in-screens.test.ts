import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AccountResult } from '#service/account.ts';
import { fakePlatform, renderWith } from '#frame/fake-platform.ts';
import ForgotPasswordScreen from './ForgotPasswordScreen.svelte';
import RegisterScreen from './RegisterScreen.svelte';
import ResetPasswordScreen from './ResetPasswordScreen.svelte';
import SignInScreen from './SignInScreen.svelte';

afterEach(cleanup);

const refused = (error: Partial<NonNullable<AccountResult['error']>>) => async (): Promise<AccountResult> => ({
  data: null,
  error: { status: 400, statusText: 'Bad Request', ...error }
});
const offline = async (): Promise<AccountResult> => Promise.reject(new TypeError('Failed to fetch'));

function type(label: string | RegExp, value: string) {
  return fireEvent.input(screen.getByLabelText(label), { target: { value } });
}

async function fillSignIn() {
  await type('Email', ' ada@example.com ');
  await type('Password', 'correct horse');
}

function button(name: string | RegExp) {
  return screen.getByRole<HTMLButtonElement>('button', { name });
}

describe('every sign-in screen', () => {
  it.each([
    [SignInScreen, 'Sign in | Quorbell', 'Sign in', 'New to Quorbell? Sign up', '/register'],
    [RegisterScreen, 'Create account | Quorbell', 'Create account', 'Already have an account? Sign in', '/login'],
    [ForgotPasswordScreen, 'Reset password | Quorbell', 'Reset your password', 'Remembered it? Sign in', '/login'],
    [
      ResetPasswordScreen,
      'Choose a new password | Quorbell',
      'Choose a new password',
      'Remembered it? Sign in',
      '/login'
    ]
  ])('%#: has its title, heading and footer', (component, title, heading, footer, target) => {
    const { container } = renderWith(component, fakePlatform());
    expect(document.title).toBe(title);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(heading);
    const line = container.querySelector('.footer')!;
    expect(line.textContent).toBe(footer);
    expect(line.querySelector('a')!.getAttribute('href')).toBe(target);
  });
});

describe('the sign-in screen', () => {
  it('marks both fields invalid for a wrong password, and clears the marks on the next try', async () => {
    const platform = fakePlatform({
      auth: {
        signInEmail: vi.fn(
          refused({ status: 401, code: 'INVALID_EMAIL_OR_PASSWORD', message: 'Invalid email or password.' })
        )
      }
    });
    renderWith(SignInScreen, platform);
    await fillSignIn();
    await fireEvent.click(button('Sign in'));

    const alert = await screen.findByRole('alert');
    expect(alert.textContent!.trim()).toBe('Invalid email or password.');
    for (const field of [screen.getByLabelText('Email'), screen.getByLabelText('Password')]) {
      expect(field.getAttribute('aria-invalid')).toBe('true');
      expect(field.getAttribute('aria-describedby')).toBe(alert.id);
    }
    expect(platform.auth.signInEmail).toHaveBeenCalledWith({
      email: 'ada@example.com',
      password: 'correct horse',
      callbackURL: '/app/assistants'
    });

    vi.mocked(platform.auth.signInEmail).mockResolvedValue({ data: null, error: null });
    await fireEvent.click(button('Sign in'));
    await waitFor(() => expect(platform.navigate).toHaveBeenCalledWith('/app/assistants', { invalidateAll: true }));
    expect(screen.getByLabelText('Email').hasAttribute('aria-invalid')).toBe(false);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each<[string, () => Promise<AccountResult>, string]>([
    [
      'another refusal with its message',
      refused({ code: 'EMAIL_NOT_VERIFIED', message: 'Verify your email first.' }),
      'Verify your email first.'
    ],
    ['a refusal without a message', refused({}), 'Unable to sign in.'],
    ['a network failure', offline, 'Unable to connect. Please try again.']
  ])('shows %s without marking the fields', async (_, signInEmail, message) => {
    renderWith(SignInScreen, fakePlatform({ auth: { signInEmail } }));
    await fillSignIn();
    await fireEvent.click(button('Sign in'));
    expect((await screen.findByRole('alert')).textContent!.trim()).toBe(message);
    expect(screen.getByLabelText('Password').hasAttribute('aria-invalid')).toBe(false);
  });

  it('ignores a second submission while the first is running', async () => {
    let finish = () => {};
    const signInEmail = vi.fn(
      () => new Promise<AccountResult>((done) => (finish = () => done({ data: null, error: null })))
    );
    const { container } = renderWith(SignInScreen, fakePlatform({ auth: { signInEmail } }));
    await fillSignIn();
    await fireEvent.submit(container.querySelector('form')!);
    await fireEvent.submit(container.querySelector('form')!);
    expect(button('Sign in').disabled).toBe(true);
    expect(button('Google').disabled).toBe(true);
    finish();
    await waitFor(() => expect(button('Sign in').disabled).toBe(false));
    expect(signInEmail).toHaveBeenCalledTimes(1);
  });

  it('shows the Google failure the service sent back in the URL', () => {
    renderWith(SignInScreen, fakePlatform({ path: '/login?error=access_denied' }));
    expect(screen.getByRole('alert').textContent!.trim()).toBe('Google sign-in was cancelled.');
  });

  it('switches the password between hidden and shown', async () => {
    renderWith(SignInScreen, fakePlatform());
    const field = screen.getByLabelText<HTMLInputElement>('Password');
    expect(field.type).toBe('password');
    await fireEvent.click(button('Show password'));
    expect([field.type, button('Hide password').textContent]).toEqual(['text', 'Hide']);
    await fireEvent.click(button('Hide password'));
    expect([field.type, button('Show password').textContent]).toEqual(['password', 'Show']);
  });

  it('shows the legal pages’ addresses and opens them outside', async () => {
    const platform = fakePlatform();
    const { container } = renderWith(SignInScreen, platform);
    expect(container.querySelector('.legal')!.textContent!.replace(/\s+/g, ' ').trim()).toBe(
      'By signing in, you agree to our Terms and Privacy Policy.'
    );
    const terms = screen.getByRole('link', { name: 'Terms' });
    expect(terms.getAttribute('href')).toBe('https://quorbell.test/terms');
    await fireEvent.click(screen.getByRole('link', { name: 'Privacy Policy' }));
    expect(platform.openExternal).toHaveBeenCalledExactlyOnceWith('/privacy');
  });
});

describe('the Google button', () => {
  it.each([SignInScreen, RegisterScreen])(
    '%#: is disabled when the service does not offer Google; the e-mail form still works',
    async (component) => {
      const platform = fakePlatform({ googleEnabled: false });
      renderWith(component, platform);
      expect(button('Google').disabled).toBe(true);
      await type('Email', 'ada@example.com');
      expect(
        screen.getByRole<HTMLButtonElement>('button', {
          name: component === SignInScreen ? 'Sign in' : 'Create account'
        }).disabled
      ).toBe(false);
    }
  );

  it('waits for the browser in the desktop client, then shows the attempt’s error', async () => {
    let finish = (_: { completed: boolean; error?: string }) => {};
    const signInGoogle = vi.fn(() => new Promise<{ completed: boolean; error?: string }>((done) => (finish = done)));
    renderWith(SignInScreen, fakePlatform({ native: true, auth: { signInGoogle } }));
    await fireEvent.click(button('Google'));

    expect(screen.getByRole('status').textContent!.trim()).toBe('Complete Google sign-in in your browser…');
    expect([button('Google').disabled, button('Sign in').disabled]).toEqual([true, true]);
    finish({ completed: false, error: 'Google sign-in error: access_denied' });
    expect((await screen.findByRole('alert')).textContent!.trim()).toBe('Google sign-in error: access_denied');
    expect(button('Google').disabled).toBe(false);
  });

  it.each<[string, () => Promise<{ completed: boolean; error?: string }>, string | null]>([
    ['enters the workspace after a completed attempt', async () => ({ completed: true }), null],
    ['reports a thrown failure', async () => Promise.reject(new Error('boom')), 'Unable to connect. Please try again.']
  ])('%s', async (_, signInGoogle, alert) => {
    const platform = fakePlatform({ auth: { signInGoogle } });
    renderWith(RegisterScreen, platform);
    await fireEvent.click(button('Google'));
    if (alert === null)
      await waitFor(() => expect(platform.navigate).toHaveBeenCalledWith('/app/assistants', { invalidateAll: true }));
    else expect((await screen.findByRole('alert')).textContent!.trim()).toBe(alert);
  });
});

describe('the create-account screen', () => {
  it.each([
    ['ada@example', true],
    ['ada example.com', true],
    ['ada@example.com', false]
  ])('with "%s" the submit button is disabled: %s', async (email, disabled) => {
    renderWith(RegisterScreen, fakePlatform());
    await type('Email', email);
    expect(button('Create account').disabled).toBe(disabled);
  });

  it.each<[string, () => Promise<AccountResult>, 'status' | 'alert', string]>([
    [
      'confirms a sign-up',
      async () => ({ data: { status: true }, error: null }),
      'status',
      'Check your inbox to verify your email, then sign in.'
    ],
    [
      'shows the service’s refusal',
      refused({ code: 'USER_ALREADY_EXISTS', message: 'An account with this email already exists.' }),
      'alert',
      'An account with this email already exists.'
    ],
    [
      'uses the inbox sentence as an alert for a refusal without a message',
      refused({}),
      'alert',
      'Check your inbox to verify your email, then sign in.'
    ],
    ['reports a network failure', offline, 'alert', 'Unable to connect. Please try again.']
  ])('%s and stays on the screen', async (_, signUpEmail, role, message) => {
    const platform = fakePlatform({ auth: { signUpEmail: vi.fn(signUpEmail) } });
    renderWith(RegisterScreen, platform);
    await type('Email', 'ada@example.com');
    await type('Name', ' Ada ');
    await type('Password', 'correct horse');
    await fireEvent.click(button('Create account'));

    expect((await screen.findByRole(role)).textContent!.trim()).toBe(message);
    expect(platform.auth.signUpEmail).toHaveBeenCalledWith({
      name: ' Ada ',
      email: 'ada@example.com',
      password: 'correct horse',
      callbackURL: '/app/assistants'
    });
    expect(platform.navigate).not.toHaveBeenCalled();
  });
});

describe('the reset-link screen', () => {
  it.each<[string, () => Promise<AccountResult>, 'status' | 'alert', string]>([
    [
      'confirms the request',
      async () => ({ data: {}, error: null }),
      'status',
      'If an account exists, a reset link has been sent. Check your inbox.'
    ],
    ['shows the service’s refusal', refused({ message: 'Too many requests.' }), 'alert', 'Too many requests.'],
    ['reports a network failure', offline, 'alert', 'Unable to connect. Please try again.']
  ])('%s', async (_, requestPasswordReset, role, message) => {
    const platform = fakePlatform({ auth: { requestPasswordReset: vi.fn(requestPasswordReset) } });
    renderWith(ForgotPasswordScreen, platform);
    expect(button('Send reset link').disabled).toBe(true);
    await type('Email', ' ada@example.com');
    await fireEvent.click(button('Send reset link'));
    expect((await screen.findByRole(role)).textContent!.trim()).toBe(message);
    expect(platform.auth.requestPasswordReset).toHaveBeenCalledWith({
      email: 'ada@example.com',
      redirectTo: '/reset-password'
    });
  });
});

describe('the new-password screen', () => {
  it.each<[string, string, string, boolean, string | null, string]>([
    ['takes the token from the URL', '/reset-password?token=%20from-url%20', '', false, null, 'from-url'],
    ['takes the token a deep link left', '/reset-password', 'from-link', false, null, 'from-link'],
    ['asks for the token when none is known', '/reset-password', '', true, ' typed ', 'typed']
  ])('%s', async (_, path, consumed, fieldShown, typed, sentToken) => {
    const platform = fakePlatform({ path, auth: { consumeResetToken: vi.fn(() => consumed) } });
    renderWith(ResetPasswordScreen, platform);
    await waitFor(() => expect(platform.auth.consumeResetToken).toHaveBeenCalledTimes(1));
    expect(screen.queryByLabelText('Reset token') !== null).toBe(fieldShown);
    if (typed !== null) await type('Reset token', typed);
    await type('New password', 'new password 1');
    await fireEvent.click(button('Update password'));

    const status = await screen.findByRole('status');
    expect(status.textContent!.replace(/\s+/g, ' ').trim()).toBe(
      'Your password has been updated. You can now sign in.'
    );
    expect(screen.getByRole('link', { name: 'sign in' }).getAttribute('href')).toBe('/login');
    expect(platform.auth.resetPassword).toHaveBeenCalledWith({ newPassword: 'new password 1', token: sentToken });
  });

  it('takes a token from a link that arrives while it is open, over one typed by hand', async () => {
    let arrived = () => {};
    const kept = ['', 'from-new-link'];
    const platform = fakePlatform({
      path: '/reset-password',
      auth: {
        consumeResetToken: vi.fn(() => kept.shift() ?? ''),
        onResetToken: vi.fn((listener: () => void) => {
          arrived = listener;
          return () => (arrived = () => {});
        })
      }
    });
    const { unmount } = renderWith(ResetPasswordScreen, platform);
    await type('Reset token', 'typed');
    await act(() => arrived());
    expect(screen.queryByLabelText('Reset token')).toBeNull();
    await type('New password', 'new password 1');
    await fireEvent.click(button('Update password'));
    await screen.findByRole('status');
    expect(platform.auth.resetPassword).toHaveBeenCalledWith({ newPassword: 'new password 1', token: 'from-new-link' });
    expect(platform.auth.consumeResetToken).toHaveBeenCalledTimes(2);
    unmount();
    arrived();
    expect(platform.auth.consumeResetToken).toHaveBeenCalledTimes(2);
  });

  it.each<[string, string, () => Promise<AccountResult>, string]>([
    [
      'refuses a blank token before asking the service',
      '   ',
      async () => ({ data: null, error: null }),
      'This reset link is missing or expired. Request a new link.'
    ],
    [
      'shows the service’s refusal',
      'used',
      refused({ message: 'This reset link is invalid or has expired. Request a new link.' }),
      'This reset link is invalid or has expired. Request a new link.'
    ],
    ['falls back without a message', 'used', refused({}), 'Unable to update your password.'],
    ['reports a network failure', 'used', offline, 'Unable to connect. Please try again.']
  ])('%s', async (_, token, resetPassword, message) => {
    const platform = fakePlatform({ path: '/reset-password', auth: { resetPassword: vi.fn(resetPassword) } });
    const { container } = renderWith(ResetPasswordScreen, platform);
    await type('Reset token', token);
    await type('New password', 'new password 1');
    await fireEvent.submit(container.querySelector('form')!);
    expect((await screen.findByRole('alert')).textContent!.trim()).toBe(message);
    expect(platform.auth.resetPassword).toHaveBeenCalledTimes(token.trim() === '' ? 0 : 1);
  });
});
