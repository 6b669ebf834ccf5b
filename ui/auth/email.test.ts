import { describe, expect, it } from 'vitest';
import { isEmailShaped } from './email';
import { GOOGLE_ERROR_FALLBACK, googleErrorMessage } from './google-errors';

describe('the e-mail shape', () => {
  it.each<[string, boolean]>([
    ['ada@example.com', true],
    ['  ada@mail.example.co.uk  ', true],
    ['a@b.c', true],
    ['ada@example', false],
    ['ada@.com', false],
    ['@example.com', false],
    ['ada@example.', false],
    ['ada@@example.com', false],
    ['ada lovelace@example.com', false],
    ['ada@exa mple.com', false],
    ['', false]
  ])('"%s" is shaped like an address: %s', (value, expected) => {
    expect(isEmailShaped(value)).toBe(expected);
  });
});

describe('the Google error codes', () => {
  it.each([
    [
      'account_not_linked',
      'This email is already registered with a password, or has not been verified yet. Sign in with your password or verify your email first.'
    ],
    ['email_not_verified', 'Please verify your email address before signing in.'],
    ['email_does_not_match', 'The selected Google account does not match your Quorbell email address.'],
    [
      'account_already_linked_to_different_user',
      'This Google account is already connected to another Quorbell account.'
    ],
    ['unable_to_link_account', 'Unable to link your Google account. Please sign in and try again.'],
    ['native_auth_failed', 'Google sign-in could not be completed. Please try again.'],
    ['access_denied', 'Google sign-in was cancelled.'],
    ['something_new', GOOGLE_ERROR_FALLBACK],
    ['toString', GOOGLE_ERROR_FALLBACK]
  ])('%s', (code, message) => {
    expect(googleErrorMessage(code)).toBe(message);
  });
});
