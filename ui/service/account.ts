// The account client: every call to the service's account endpoints under /api/auth. It has its
// own transport (not `request`): POST with a JSON body, the bearer token when one is stored, and
// a renewed token taken only from successful answers. Each call resolves with `{data, error}`;
// a network failure rejects.

import { currentToken, loadToken, storeToken } from './token';
import { RENEWED_TOKEN_HEADER, request } from './request';
import { serviceUrl } from './url';
import { assignDocument } from './document';

export const ACCOUNT_BASE_PATH = '/api/auth';
export const WORKSPACE_HOME = '/app/assistants';
export const RESET_PASSWORD_PATH = '/reset-password';
/** What every screen shows when an account call could not reach the service. */
export const UNABLE_TO_CONNECT = 'Unable to connect. Please try again.';

/** An HTTP error of an account call: the fields of the JSON error body plus the status. */
export interface AccountError {
  status: number;
  statusText: string;
  message?: string;
  code?: string;
  [field: string]: unknown;
}

export type AccountResult<T = unknown> = { data: T; error: null } | { data: null; error: AccountError };

type Json = Record<string, unknown>;

function parseBody(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * True for a URL the document may be sent to: anything but the script-running schemes. The URL
 * parser ignores control characters and spaces in a scheme, so they are ignored here too.
 */
export function isSafeRedirect(url: string): boolean {
  // eslint-disable-next-line no-control-regex -- control characters are what is removed
  const squeezed = url.replace(/[\u0000-\u0020\u007f]/g, '').toLowerCase();
  return !/^(javascript|data|vbscript):/.test(squeezed);
}

/** Sends one account call (`path` below /api/auth) and resolves with its result. */
export async function accountCall<T = unknown>(path: string, body: object = {}): Promise<AccountResult<T>> {
  await loadToken();
  const headers = new Headers({ 'Content-Type': 'application/json' });
  const token = currentToken();
  if (token !== null) headers.set('Authorization', `Bearer ${token}`);

  const response = await fetch(serviceUrl(ACCOUNT_BASE_PATH + path), {
    method: 'POST',
    headers,
    body: JSON.stringify(body),
    credentials: 'include'
  });
  const parsed = parseBody(await response.text());

  if (!response.ok) {
    const fields = isRecord(parsed) ? parsed : {};
    return { data: null, error: { ...fields, status: response.status, statusText: response.statusText } };
  }
  const renewed = response.headers.get(RENEWED_TOKEN_HEADER);
  if (renewed !== null) await storeToken(renewed);
  if (isRecord(parsed) && parsed.redirect === true && typeof parsed.url === 'string' && isSafeRedirect(parsed.url)) {
    assignDocument(parsed.url);
  }
  return { data: parsed as T, error: null };
}

/** The identity-token record of a Google sign-in. */
export interface IdTokenRecord {
  token: string;
  accessToken?: string;
  refreshToken?: string;
}

/** The browser variant of a Google call: the service runs the OAuth dance by redirects. */
export interface SocialRedirect {
  callbackURL: string;
  errorCallbackURL: string;
  loginHint?: string;
}

export type SocialRequest = { idToken: IdTokenRecord } | SocialRedirect;

export interface SignInEmail {
  email: string;
  password: string;
  callbackURL?: string;
}

export interface SignUpEmail extends SignInEmail {
  name: string;
}

export function signInEmail({ email, password, callbackURL = WORKSPACE_HOME }: SignInEmail): Promise<AccountResult> {
  return accountCall('/sign-in/email', { email: email.trim(), password, callbackURL });
}

export function signUpEmail({
  name,
  email,
  password,
  callbackURL = WORKSPACE_HOME
}: SignUpEmail): Promise<AccountResult> {
  return accountCall('/sign-up/email', { name: name.trim(), email: email.trim(), password, callbackURL });
}

export function requestPasswordReset({
  email,
  redirectTo = RESET_PASSWORD_PATH
}: {
  email: string;
  redirectTo?: string;
}): Promise<AccountResult> {
  return accountCall('/request-password-reset', { email: email.trim(), redirectTo });
}

export function resetPassword({ newPassword, token }: { newPassword: string; token: string }): Promise<AccountResult> {
  return accountCall('/reset-password', { newPassword, token });
}

function socialBody(social: SocialRequest): Json {
  if ('idToken' in social) return { provider: 'google', idToken: social.idToken };
  const body: Json = { provider: 'google', callbackURL: social.callbackURL, errorCallbackURL: social.errorCallbackURL };
  if (social.loginHint) body.loginHint = social.loginHint;
  return body;
}

/** Google sign-in: with an identity token the answer holds the session `token`. */
export function signInSocial(social: SocialRequest): Promise<AccountResult<{ token?: unknown } | null>> {
  return accountCall('/sign-in/social', socialBody(social));
}

/** Links a Google identity to the signed-in account. */
export function linkSocialAccount(social: SocialRequest): Promise<AccountResult> {
  return accountCall('/link-social', socialBody(social));
}

/** Exchanges a one-time sign-in token; the answer holds `session.token`. */
export function verifyOneTimeToken(token: string): Promise<AccountResult<{ session?: { token?: unknown } } | null>> {
  return accountCall('/one-time-token/verify', { token });
}

export function updateUser({ name }: { name: string }): Promise<AccountResult> {
  return accountCall('/update-user', { name: name.trim() });
}

export function changePassword({
  currentPassword,
  newPassword
}: {
  currentPassword: string;
  newPassword: string;
}): Promise<AccountResult> {
  return accountCall('/change-password', { currentPassword, newPassword, revokeOtherSessions: true });
}

export function signOut(): Promise<AccountResult> {
  return accountCall('/sign-out');
}

/** Whether the service offers Google sign-in; anything but a boolean `googleEnabled` means yes. */
export async function readAuthConfig(): Promise<{ googleEnabled: boolean }> {
  try {
    const response = await request('/api/auth/config', { method: 'GET' });
    if (response.ok && (response.headers.get('content-type') ?? '').includes('application/json')) {
      const body: unknown = await response.json();
      if (isRecord(body) && typeof body.googleEnabled === 'boolean') return { googleEnabled: body.googleEnabled };
    }
  } catch {
    // Unreachable or unreadable: Google stays offered.
  }
  return { googleEnabled: true };
}

/** A string the service sent as the session token, or null. */
export function tokenOf(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}
