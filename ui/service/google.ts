// Google sign-in and account linking. The interface obtains a Google ID token itself (OAuth 2.0
// authorization code with PKCE) and presents it to the service. Which variant runs is decided at
// run time: the plain browser lets the service run the whole OAuth dance by redirects, the
// desktop shell waits for the redirect on a loopback port, and a mobile shell is sent back
// through a custom-scheme deep link (finished by `completeMobileSignIn`).

import {
  GOOGLE_ANDROID_CLIENT_ID,
  GOOGLE_AUTHORIZATION_ENDPOINT,
  GOOGLE_DESKTOP_CLIENT_ID,
  GOOGLE_DESKTOP_CLIENT_SECRET,
  GOOGLE_IOS_CLIENT_ID,
  GOOGLE_TOKEN_ENDPOINT
} from '#config';
import { isNative } from '#shell/bridge.ts';
import { googleOAuthLoopback } from '#shell/services.ts';
import { linkSocialAccount, signInSocial, tokenOf, type IdTokenRecord, type SocialRedirect } from './account';
import { openExternal } from './external';
import { createPkcePair } from './pkce';
import { storeToken } from './token';

export type GoogleAction = 'sign-in' | 'link';
export type GoogleVariant = 'browser' | 'mobile' | 'desktop';

export interface GoogleAttempt extends SocialRedirect {
  action: GoogleAction;
}

export interface GoogleOutcome {
  completed: boolean;
  error?: string;
}

export type MobileCompletion = 'signed-in' | 'linked' | 'link-failed' | 'failed';

/** The mobile attempt waiting for its deep link, kept while the browser is away. */
export interface PendingMobileAttempt {
  verifier: string;
  clientId: string;
  redirectUri: string;
  action: GoogleAction;
}

export const MOBILE_PKCE_KEY = 'quorbell_mobile_pkce';
export const GOOGLE_SCOPE = 'openid email profile';

export const LINK_FAILED = 'Unable to connect Google.';
export const SIGN_IN_FAILED = 'Google sign-in failed.';
export const EXCHANGE_FAILED = 'Failed to exchange Google OAuth code.';
export const SERVICE_REFUSED_GOOGLE = 'Failed to authenticate Google account with Quorbell.';

const GOOGLE_CLIENT_SUFFIX = '.apps.googleusercontent.com';

type DeviceHints = Pick<Navigator, 'userAgent' | 'platform' | 'maxTouchPoints'>;

/** "android" or "ios" when the web view runs on such a device, else null. */
export function mobilePlatform(device: DeviceHints = navigator): 'android' | 'ios' | null {
  if (/android/i.test(device.userAgent)) return 'android';
  if (/iphone|ipad|ipod/i.test(device.userAgent)) return 'ios';
  if (device.platform === 'MacIntel' && device.maxTouchPoints > 1) return 'ios';
  return null;
}

export function googleVariant(device: DeviceHints = navigator): GoogleVariant {
  if (!isNative()) return 'browser';
  return mobilePlatform(device) === null ? 'desktop' : 'mobile';
}

/** Google's redirect for a mobile client: its reversed identifier as the URL scheme. */
export function mobileRedirectUri(clientId: string): string {
  const lower = clientId.toLowerCase();
  const scheme = lower.endsWith(GOOGLE_CLIENT_SUFFIX)
    ? `${GOOGLE_CLIENT_SUFFIX.slice(1).split('.').reverse().join('.')}.${clientId.slice(0, -GOOGLE_CLIENT_SUFFIX.length)}`
    : clientId;
  return `${scheme}:/oauth2redirect`;
}

interface TokenAnswer {
  ok: boolean;
  body: Record<string, unknown>;
}

/** POSTs an authorization-code grant to Google's token endpoint. */
export async function exchangeCode(form: Record<string, string>): Promise<TokenAnswer> {
  const response = await fetch(GOOGLE_TOKEN_ENDPOINT, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ ...form, grant_type: 'authorization_code' }).toString()
  });
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    // Not JSON: only the status tells.
  }
  return { ok: response.ok, body: typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {} };
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** The identity-token record of a successful exchange, or null when Google sent no ID token. */
export function identityToken(answer: TokenAnswer): IdTokenRecord | null {
  const token = answer.ok ? text(answer.body.id_token) : undefined;
  if (token === undefined) return null;
  const record: IdTokenRecord = { token };
  const accessToken = text(answer.body.access_token);
  const refreshToken = text(answer.body.refresh_token);
  if (accessToken !== undefined) record.accessToken = accessToken;
  if (refreshToken !== undefined) record.refreshToken = refreshToken;
  return record;
}

function fallback(action: GoogleAction): string {
  return action === 'link' ? LINK_FAILED : SIGN_IN_FAILED;
}

function messageOf(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return '';
}

async function browserFlow({ action, ...redirect }: GoogleAttempt): Promise<GoogleOutcome> {
  const call = action === 'link' ? linkSocialAccount : signInSocial;
  const { error } = await call(redirect);
  return error ? { completed: false, error: error.message || fallback(action) } : { completed: false };
}

async function mobileFlow({ action, loginHint }: GoogleAttempt): Promise<GoogleOutcome> {
  const clientId = mobilePlatform() === 'android' ? GOOGLE_ANDROID_CLIENT_ID : GOOGLE_IOS_CLIENT_ID;
  const redirectUri = mobileRedirectUri(clientId);
  const { verifier, challenge } = await createPkcePair();
  const pending: PendingMobileAttempt = { verifier, clientId, redirectUri, action };
  localStorage.setItem(MOBILE_PKCE_KEY, JSON.stringify(pending));

  const url = new URL(GOOGLE_AUTHORIZATION_ENDPOINT);
  const query: [string, string][] = [
    ['client_id', clientId],
    ['redirect_uri', redirectUri],
    ['response_type', 'code'],
    ['scope', GOOGLE_SCOPE],
    ['code_challenge', challenge],
    ['code_challenge_method', 'S256'],
    ['prompt', 'select_account']
  ];
  if (loginHint) query.push(['login_hint', loginHint]);
  for (const [key, value] of query) url.searchParams.append(key, value);
  await openExternal(url.toString());
  return { completed: false };
}

async function desktopFlow({ action }: GoogleAttempt): Promise<GoogleOutcome> {
  const { verifier, challenge } = await createPkcePair();
  const callback = await googleOAuthLoopback(GOOGLE_DESKTOP_CLIENT_ID, challenge);
  const answer = await exchangeCode({
    client_id: GOOGLE_DESKTOP_CLIENT_ID,
    client_secret: GOOGLE_DESKTOP_CLIENT_SECRET,
    code: callback.code,
    code_verifier: verifier,
    redirect_uri: callback.redirect_uri
  });
  const idToken = identityToken(answer);
  if (idToken === null) {
    return {
      completed: false,
      error: text(answer.body.error_description) ?? text(answer.body.error) ?? EXCHANGE_FAILED
    };
  }
  if (action === 'link') {
    const { error } = await linkSocialAccount({ idToken });
    return error ? { completed: false, error: error.message || LINK_FAILED } : { completed: true };
  }
  const { data, error } = await signInSocial({ idToken });
  if (error) return { completed: false, error: error.message || SERVICE_REFUSED_GOOGLE };
  const token = tokenOf(data?.token);
  if (token !== null) await storeToken(token);
  return { completed: true };
}

/** Runs one Google attempt in the variant that fits where the interface runs. */
export async function runGoogleFlow(attempt: GoogleAttempt): Promise<GoogleOutcome> {
  const variant = googleVariant();
  if (variant === 'browser') return browserFlow(attempt);
  if (variant === 'mobile') return mobileFlow(attempt);
  // The shell's refusals (a declined consent, a time-out) reach the user as they are.
  try {
    return await desktopFlow(attempt);
  } catch (reason) {
    return { completed: false, error: messageOf(reason) || fallback(attempt.action) };
  }
}

function takePendingAttempt(): PendingMobileAttempt | null {
  const raw = localStorage.getItem(MOBILE_PKCE_KEY);
  localStorage.removeItem(MOBILE_PKCE_KEY);
  if (raw === null) return null;
  const record: unknown = JSON.parse(raw);
  if (typeof record !== 'object' || record === null) return null;
  const { verifier, clientId, redirectUri, action } = record as Record<string, unknown>;
  if (typeof verifier !== 'string' || typeof clientId !== 'string' || typeof redirectUri !== 'string') return null;
  return { verifier, clientId, redirectUri, action: action === 'link' ? 'link' : 'sign-in' };
}

/** Finishes a mobile attempt with the authorization code its deep link brought back. */
export async function completeMobileSignIn(code: string): Promise<MobileCompletion> {
  let action: GoogleAction = 'sign-in';
  try {
    const pending = takePendingAttempt();
    if (pending === null) return 'failed';
    action = pending.action;
    const failed: MobileCompletion = action === 'link' ? 'link-failed' : 'failed';
    const idToken = identityToken(
      await exchangeCode({
        client_id: pending.clientId,
        code,
        code_verifier: pending.verifier,
        redirect_uri: pending.redirectUri
      })
    );
    if (idToken === null) return failed;
    if (action === 'link') return (await linkSocialAccount({ idToken })).error ? 'link-failed' : 'linked';
    const { data, error } = await signInSocial({ idToken });
    if (error) return 'failed';
    const token = tokenOf(data?.token);
    if (token !== null) await storeToken(token);
    return 'signed-in';
  } catch {
    return action === 'link' ? 'link-failed' : 'failed';
  }
}
