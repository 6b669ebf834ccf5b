// The Google button of the sign-in and create-account screens.

import { UNABLE_TO_CONNECT, WORKSPACE_HOME } from '#service/account.ts';
import type { DashboardPlatform } from '#frame/platform.ts';
import type { ScreenState } from './screen-state.svelte';

export const GOOGLE_WAITING = 'Complete Google sign-in in your browser…';

export async function continueWithGoogle(state: ScreenState, platform: DashboardPlatform): Promise<void> {
  if (state.busy) return;
  // Inside the shell the consent page opens in the system browser; a plain browser leaves.
  state.begin(platform.isNative() ? GOOGLE_WAITING : '');
  try {
    const outcome = await platform.auth.signInGoogle();
    if (outcome.error) state.fail(outcome.error);
    else if (outcome.completed) await platform.navigate(WORKSPACE_HOME, { invalidateAll: true });
  } catch {
    state.fail(UNABLE_TO_CONNECT);
  } finally {
    state.end();
  }
}
