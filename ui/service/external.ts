// Opening pages outside the application: the system browser inside the shell, a new browsing
// context in a plain browser or when the shell's opener refuses the URL.

import { isNative } from '#shell/bridge.ts';
import { openUrl } from '#shell/services.ts';
import { SERVICE_ORIGIN } from './url';

/** A value beginning with "/" is a page of the service; anything else is used as given. */
export async function openExternal(pathOrUrl: string): Promise<void> {
  const url = pathOrUrl.startsWith('/') ? SERVICE_ORIGIN + pathOrUrl : pathOrUrl;
  if (isNative()) {
    try {
      await openUrl(url);
      return;
    } catch {
      // Refused scheme or no handler: fall back to the web view.
    }
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
