// Signing out of the workspace: the service ends the session, then the platform forgets the
// token and returns to the sign-in screen.

import { UNABLE_TO_CONNECT } from '#service/account.ts';
import type { DashboardPlatform } from './platform';

export const SIGN_OUT_FAILED = 'Unable to sign out.';

/** Resolves with the sentence to show when signing out failed, or null once the session ended. */
export async function signOutOfWorkspace(platform: Pick<DashboardPlatform, 'signOut' | 'sessionEnded'>): Promise<string | null> {
  let failure: string | null;
  try {
    const { error } = await platform.signOut();
    failure = error ? error.message || SIGN_OUT_FAILED : null;
  } catch {
    return UNABLE_TO_CONNECT;
  }
  if (failure === null) await platform.sessionEnded();
  return failure;
}
