// The dashboard platform: the services object the root layout hands to every page through
// Svelte context. Screens reach the service, navigation and the shell only through it.

import { getContext, setContext } from 'svelte';
import type { AccountResult, SignInEmail, SignUpEmail } from '#service/account.ts';
import type { SaveBytesFn } from '#service/files.ts';
import type { GoogleOutcome } from '#service/google.ts';
import type { RequestFn } from '#service/request.ts';
import type { Usage } from './bootstrap';

export const PLATFORM_CONTEXT_KEY = 'dashboard-platform';
export const MISSING_PLATFORM = 'Dashboard platform must be provided by the application layout';

export interface NavigateOptions {
  /** Rerun every layout and page load of the target. */
  invalidateAll?: boolean;
  replaceState?: boolean;
  noScroll?: boolean;
  keepFocus?: boolean;
}

export interface LinkSocialRequest {
  provider: 'google';
  callbackURL: string;
  errorCallbackURL: string;
  loginHint?: string;
}

export interface AuthActions {
  signInEmail(input: SignInEmail): Promise<AccountResult>;
  signUpEmail(input: SignUpEmail): Promise<AccountResult>;
  requestPasswordReset(input: { email: string; redirectTo?: string }): Promise<AccountResult>;
  resetPassword(input: { newPassword: string; token: string }): Promise<AccountResult>;
  signInGoogle(): Promise<GoogleOutcome>;
  /** The reset token a deep link left behind, removed as it is read; "" when none. */
  consumeResetToken(): string;
  /** Calls `listener` whenever a deep link leaves a new reset token; answers the function that stops it. */
  onResetToken(listener: () => void): () => void;
}

export interface DashboardPlatform {
  /** Screens adapt wording and sizes to the desktop client with it. */
  readonly variant: 'native';
  readonly url: URL;
  readonly pathname: string;
  /** The page data's `googleEnabled`, true when the page has none. */
  readonly googleEnabled: boolean;
  /** The bootstrap `usage` of the current page data. */
  readonly usage: Usage | null;
  /** The URL's query has `connection=failed` (a Google link came back failed). */
  readonly connectionFailed: boolean;
  readonly auth: AuthActions;
  signOut(): Promise<AccountResult>;
  updateUser(input: { name: string }): Promise<AccountResult>;
  changePassword(input: { currentPassword: string; newPassword: string }): Promise<AccountResult>;
  linkSocial(input: LinkSocialRequest): Promise<{ error?: { message: string } }>;
  /** Forgets the token and returns to the sign-in screen, reloading all page data. */
  sessionEnded(): Promise<void>;
  accountDeleted(): Promise<void>;
  /** Client-side navigation; "/download" opens outside the application. */
  navigate(path: string, options?: NavigateOptions): Promise<void>;
  /** Reruns every layout and page load, the bootstrap included. */
  invalidate(): Promise<void>;
  request: RequestFn;
  isNative(): boolean;
  openExternal(pathOrUrl: string): Promise<void>;
  publicUrl(path: string): string;
  saveBytesToFile: SaveBytesFn;
  syncContacts(): Promise<string>;
}

export function providePlatform(platform: DashboardPlatform): DashboardPlatform {
  return setContext(PLATFORM_CONTEXT_KEY, platform);
}

/** The platform of the enclosing application layout; throws when there is none. */
export function usePlatform(): DashboardPlatform {
  const platform = getContext<DashboardPlatform | undefined>(PLATFORM_CONTEXT_KEY);
  if (!platform) throw new Error(MISSING_PLATFORM);
  return platform;
}
