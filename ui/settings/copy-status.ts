// The copy buttons of the AI app connections tab: each status ("Copied!" or "Select text to
// copy") clears 2000 ms after it was set, and a new copy restarts its timer.

import { browserTimers, type Timers } from '#service/timers.ts';

export const COPIED = 'Copied!';
export const COPY_REFUSED = 'Select text to copy';
export const COPY_STATUS_MS = 2000;

export type CopyTarget = 'url' | 'prompt' | 'token';
const TARGETS: readonly CopyTarget[] = ['url', 'prompt', 'token'];

export interface CopyStatus {
  status(target: CopyTarget): string;
  /** Writes `text` with `write`; answers whether it was written. */
  copy(target: CopyTarget, text: string, write: (text: string) => Promise<void>): Promise<boolean>;
  /** Clears every status and timer (the tab's page is left). */
  dispose(): void;
}

export function createCopyStatus(onchange: () => void, timers: Timers = browserTimers): CopyStatus {
  const statuses: Record<CopyTarget, string> = { url: '', prompt: '', token: '' };
  const pending: Record<CopyTarget, unknown> = { url: null, prompt: null, token: null };
  let disposed = false;

  function set(target: CopyTarget, text: string) {
    if (pending[target] !== null) timers.clear(pending[target]);
    statuses[target] = text;
    pending[target] = timers.set(() => {
      pending[target] = null;
      statuses[target] = '';
      onchange();
    }, COPY_STATUS_MS);
    onchange();
  }

  return {
    status: (target) => statuses[target],
    async copy(target, text, write) {
      let written = true;
      try {
        await write(text);
      } catch {
        written = false;
      }
      if (!disposed) set(target, written ? COPIED : COPY_REFUSED);
      return written;
    },
    dispose() {
      disposed = true;
      for (const target of TARGETS) {
        if (pending[target] !== null) timers.clear(pending[target]);
        pending[target] = null;
        statuses[target] = '';
      }
    }
  };
}

/** The prompt an AI app is given to connect itself; `publicSite` is the public site's address. */
export function setupPrompt(mcpUrl: string, publicSite: string): string {
  const setupPage = `${new URL(publicSite).host}/mcp`;
  return (
    `Help me connect Quorbell to this AI app using its remote MCP server: ${mcpUrl}\n` +
    'Use OAuth and guide me through adding the server and signing into Quorbell. If you cannot create the connection yourself, show me where to enter the URL in this app. ' +
    `The URL above is the server endpoint; ${setupPage} is only the setup webpage. Do not say it is connected until you can show my Quorbell account and assistants.`
  );
}
