// Sentences for the `error` code the service puts in the sign-in URL when a Google attempt in a
// plain browser fails.

export const GOOGLE_ERROR_FALLBACK = 'Google sign-in could not be completed. Please try again.';

const GOOGLE_ERRORS: Readonly<Record<string, string>> = {
  account_not_linked:
    'This email is already registered with a password, or has not been verified yet. Sign in with your password or verify your email first.',
  email_not_verified: 'Please verify your email address before signing in.',
  email_does_not_match: 'The selected Google account does not match your Quorbell email address.',
  account_already_linked_to_different_user: 'This Google account is already connected to another Quorbell account.',
  unable_to_link_account: 'Unable to link your Google account. Please sign in and try again.',
  native_auth_failed: GOOGLE_ERROR_FALLBACK,
  access_denied: 'Google sign-in was cancelled.'
};

export function googleErrorMessage(code: string): string {
  return Object.hasOwn(GOOGLE_ERRORS, code) ? GOOGLE_ERRORS[code] : GOOGLE_ERROR_FALLBACK;
}
