// The loads that decide between the sign-in screens and the workspace. Every redirect is a
// client-side 307 that replaces the current navigation.

import { error, redirect } from '@sveltejs/kit';
import { readAuthConfig, RESET_PASSWORD_PATH, WORKSPACE_HOME } from '#service/account.ts';
import { request } from '#service/request.ts';
import { clearToken, currentToken, loadToken } from '#service/token.ts';
import { SERVICE_BASE_URL } from '#service/url.ts';
import type { BootstrapData } from './bootstrap';
import { SIGN_IN_PATH } from './create-platform';

export const BOOTSTRAP_PATH = '/app/bootstrap';
/** The dependency key of the bootstrap: invalidating it reruns the workspace guard. */
export const BOOTSTRAP_DEPENDENCY = 'app:bootstrap';

export function unreachableMessage(baseUrl: string = SERVICE_BASE_URL): string {
  return `Unable to reach Quorbell backend (${baseUrl}). Make sure the backend is running or check your connection.`;
}

function answersJson(response: Response): boolean {
  return response.ok && (response.headers.get('content-type') ?? '').includes('application/json');
}

/** "/": the workspace with a stored token, else the sign-in screen. */
export async function entryRedirect(): Promise<never> {
  const token = await loadToken();
  redirect(307, token !== null ? WORKSPACE_HOME : SIGN_IN_PATH);
}

async function sessionAccepted(): Promise<boolean> {
  try {
    return answersJson(await request(BOOTSTRAP_PATH, { method: 'GET' }));
  } catch {
    return false;
  }
}

export interface SignInPageData {
  googleEnabled: boolean;
}

/**
 * Before any sign-in screen: a signed-in user goes on to the workspace (except on the reset
 * screen), and the screens learn whether Google sign-in is offered. Neither step blocks them.
 */
export async function loadSignInLayout({ url }: { url: URL }): Promise<SignInPageData> {
  const hadToken = (await loadToken()) !== null;
  const probe = url.pathname.replace(/\/+$/, '') !== RESET_PASSWORD_PATH;
  if (hadToken && probe && (await sessionAccepted())) redirect(307, WORKSPACE_HOME);

  const { googleEnabled } = await readAuthConfig();
  // After the service's own Google redirect a plain browser holds only the service's session
  // cookie; the configuration answer then hands over its bearer token ("set-auth-token").
  if (!hadToken && probe && currentToken() !== null && (await sessionAccepted())) redirect(307, WORKSPACE_HOME);
  return { googleEnabled };
}

/** The bootstrap the workspace shows, and the token it was read with. */
let shown: { token: string; data: BootstrapData } | null = null;

/** Forgets the shown bootstrap (tests start each case afresh). */
export function resetWorkspaceGuard(): void {
  shown = null;
}

/**
 * Every workspace route: the bootstrap answer, or back to the sign-in screen. Once a bootstrap
 * is shown, a rerun (an invalidation after a name change, say) that meets a passing fault (a
 * network failure, an error status other than 401 and 403, a body that is not JSON) keeps the
 * workspace as it is instead of ending the session and dropping its unsaved edits.
 */
export async function loadWorkspace({
  depends
}: {
  depends: (...keys: `${string}:${string}`[]) => void;
}): Promise<BootstrapData> {
  depends(BOOTSTRAP_DEPENDENCY);
  const token = await loadToken();
  if (token === null) redirect(307, SIGN_IN_PATH);
  const previous = shown?.token === token ? shown.data : null;

  let response: Response;
  try {
    response = await request(BOOTSTRAP_PATH, { method: 'GET' });
  } catch (cause) {
    const message = unreachableMessage();
    console.error(message, cause);
    if (previous) return previous;
    error(503, message);
  }
  if (answersJson(response)) {
    try {
      const data = (await response.json()) as BootstrapData;
      const current = currentToken();
      shown = current === null ? null : { token: current, data };
      return data;
    } catch {
      // Declared JSON but unreadable: treated like any other refused bootstrap.
    }
  }
  const lost = response.status === 401 || response.status === 403;
  if (previous && !lost) {
    console.error(`The workspace could not be refreshed (${response.status}).`);
    return previous;
  }
  // 401 and 403 end the session; so does, on the first load, any other answer that is not the
  // bootstrap.
  shown = null;
  await clearToken();
  redirect(307, SIGN_IN_PATH);
}

/** "/app": the first section. */
export function workspaceIndexRedirect(): never {
  redirect(307, WORKSPACE_HOME);
}
