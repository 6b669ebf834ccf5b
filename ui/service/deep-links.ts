// Links of the "quorbell" scheme that the system hands to the desktop shell: sign-in links from
// e-mails ("auth/callback" with a one-time token or a session token), password-reset links, and
// the return of a mobile Google attempt. The handler only navigates; it never shows errors.

import { onDeepLinks, startupDeepLinks } from '#shell/services.ts';
import { tokenOf, verifyOneTimeToken, WORKSPACE_HOME, RESET_PASSWORD_PATH } from './account';
import { completeMobileSignIn, type MobileCompletion } from './google';
import { storeToken } from './token';

export const DEEP_LINK_SCHEME = 'quorbell:';
export const RESET_TOKEN_KEY = 'quorbell_reset_token';
/** Raised on the window whenever a deep link leaves a reset token, for a reset screen already open. */
export const RESET_TOKEN_EVENT = 'quorbell:reset-token';

export type DeepLinkNavigate = (path: string, options?: { invalidateAll?: boolean }) => unknown;

const AFTER_MOBILE: Record<Exclude<MobileCompletion, 'failed'>, string> = {
  'signed-in': WORKSPACE_HOME,
  linked: '/app/settings',
  'link-failed': '/app/settings?connection=failed'
};

/** "host/path" of a link, trailing slashes removed: quorbell://auth/callback/ gives "auth/callback". */
export function deepLinkRoute(url: URL): string {
  return `${url.host}${url.pathname}`.replace(/\/+$/, '');
}

async function signInFromLink(query: URLSearchParams): Promise<void> {
  const ott = query.get('ott');
  if (ott !== null) {
    const { data, error } = await verifyOneTimeToken(ott);
    const token = error ? null : tokenOf(data?.session?.token);
    if (token !== null) await storeToken(token);
  } else {
    const token = query.get('token');
    if (token !== null) await storeToken(token);
  }
}

/** Handles one link; a link that fails to parse or to complete is skipped. */
export async function handleDeepLink(raw: string, navigate: DeepLinkNavigate): Promise<void> {
  try {
    const url = new URL(raw);
    const code = url.searchParams.get('code') ?? '';
    if ((url.pathname.includes('oauth2redirect') || url.searchParams.has('code')) && code !== '') {
      const result = await completeMobileSignIn(code);
      if (result !== 'failed') {
        await navigate(AFTER_MOBILE[result], { invalidateAll: true });
        return;
      }
    }
    if (url.protocol !== DEEP_LINK_SCHEME) return;

    const route = deepLinkRoute(url);
    if (route === 'auth/callback') {
      await signInFromLink(url.searchParams);
      await navigate(WORKSPACE_HOME, { invalidateAll: true });
    } else if (route === 'reset-password') {
      const token = url.searchParams.get('token') ?? '';
      if (token !== '') {
        sessionStorage.setItem(RESET_TOKEN_KEY, token);
        // Navigating to the screen that is already open does not open it again.
        window.dispatchEvent(new Event(RESET_TOKEN_EVENT));
      }
      await navigate(RESET_PASSWORD_PATH);
    }
  } catch {
    // Skipped: a deep link never interrupts the user with an error.
  }
}

export async function handleDeepLinks(urls: readonly string[], navigate: DeepLinkNavigate): Promise<void> {
  for (const url of urls) await handleDeepLink(url, navigate);
}

/**
 * Handles the links that started the application, then every list that arrives later, one list
 * after the other. Returns the function that stops listening.
 */
export function startDeepLinkHandling(navigate: DeepLinkNavigate): () => void {
  let stopped = false;
  let queue: Promise<void> = Promise.resolve();
  const enqueue = (next: () => string[] | Promise<string[]>) => {
    queue = queue
      .then(async () => {
        if (!stopped) await handleDeepLinks(await next(), navigate);
      })
      .catch(() => {
        // The shell could not list its start-up links.
      });
  };

  enqueue(startupDeepLinks);
  const subscription = onDeepLinks((urls) => enqueue(() => urls)).catch(() => null);
  return () => {
    stopped = true;
    void subscription.then((unlisten) => unlisten?.());
  };
}

/** The reset token a deep link left for the new-password screen, removed as it is read. */
export function consumeResetToken(): string {
  try {
    const token = sessionStorage.getItem(RESET_TOKEN_KEY) ?? '';
    sessionStorage.removeItem(RESET_TOKEN_KEY);
    return token;
  } catch {
    return '';
  }
}

/** Calls `listener` whenever a deep link leaves a new reset token; answers the function that stops it. */
export function onResetToken(listener: () => void): () => void {
  window.addEventListener(RESET_TOKEN_EVENT, listener);
  return () => window.removeEventListener(RESET_TOKEN_EVENT, listener);
}
