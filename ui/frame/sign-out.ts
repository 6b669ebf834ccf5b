// Signing out of the workspace: pending edits are stored first, then the service ends the
// session, then the platform forgets the token and returns to the sign-in screen.

import { UNABLE_TO_CONNECT } from '#service/account.ts';
import type { DashboardPlatform } from './platform';

export const SIGN_OUT_FAILED = 'Unable to sign out.';

export interface SignOutSteps {
  platform: Pick<DashboardPlatform, 'signOut' | 'sessionEnded'>;
  /** Stores every pending edit; rejects when one cannot be stored. */
  flush(): Promise<void>;
  /** The workspace document's current save error, "" when it saved. */
  saveError(): string;
}

/**
 * Resolves with null once the session ended, or with the sentence to show when the user stays
 * signed in ("" when the save error already on screen says why).
 */
export async function signOutOfWorkspace({ platform, flush, saveError }: SignOutSteps): Promise<string | null> {
  try {
    await flush();
  } catch {
    return UNABLE_TO_CONNECT;
  }
  if (saveError() !== '') return '';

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
