// Builds the dashboard platform over the router. Page-dependent members are getters, so that a
// screen reading them inside a reactive context follows the current page.

import * as account from '#service/account.ts';
import { consumeResetToken, onResetToken } from '#service/deep-links.ts';
import { openExternal } from '#service/external.ts';
import { saveBytesToFile } from '#service/files.ts';
import { runGoogleFlow } from '#service/google.ts';
import { request } from '#service/request.ts';
import { clearToken } from '#service/token.ts';
import { publicUrl } from '#service/url.ts';
import { isNative } from '#shell/bridge.ts';
import { usageOf } from './bootstrap';
import type { DashboardPlatform, NavigateOptions } from './platform';

export const SIGN_IN_PATH = '/login';
export const DOWNLOAD_PATH = '/download';
export const CONTACT_SYNC_NOTICE = 'Device contact sync will be available in an upcoming update.';

/** The parts of the router the platform stands on. */
export interface PlatformRouter {
  readonly page: { readonly url: URL; readonly data: Record<string, unknown> };
  goto(path: string, options?: NavigateOptions): Promise<void>;
  invalidateAll(): Promise<void>;
}

export function createDashboardPlatform(router: PlatformRouter): DashboardPlatform {
  const navigate = async (path: string, options?: NavigateOptions) => {
    if (path === DOWNLOAD_PATH) await openExternal(path);
    else await router.goto(path, options);
  };
  const sessionEnded = async () => {
    await clearToken();
    await navigate(SIGN_IN_PATH, { invalidateAll: true });
  };

  return {
    variant: 'native',
    get url() {
      return router.page.url;
    },
    get pathname() {
      return router.page.url.pathname;
    },
    get googleEnabled() {
      return router.page.data.googleEnabled !== false;
    },
    get usage() {
      return usageOf(router.page.data);
    },
    get connectionFailed() {
      return router.page.url.searchParams.get('connection') === 'failed';
    },
    auth: {
      signInEmail: account.signInEmail,
      signUpEmail: account.signUpEmail,
      requestPasswordReset: account.requestPasswordReset,
      resetPassword: account.resetPassword,
      signInGoogle: () =>
        runGoogleFlow({ action: 'sign-in', callbackURL: account.WORKSPACE_HOME, errorCallbackURL: SIGN_IN_PATH }),
      consumeResetToken,
      onResetToken
    },
    signOut: account.signOut,
    updateUser: account.updateUser,
    changePassword: account.changePassword,
    async linkSocial({ callbackURL, errorCallbackURL, loginHint }) {
      const outcome = await runGoogleFlow({ action: 'link', callbackURL, errorCallbackURL, loginHint });
      return outcome.error ? { error: { message: outcome.error } } : {};
    },
    sessionEnded,
    accountDeleted: sessionEnded,
    navigate,
    invalidate: () => router.invalidateAll(),
    request,
    isNative,
    openExternal,
    publicUrl,
    saveBytesToFile,
    syncContacts: async () => CONTACT_SYNC_NOTICE
  };
}
