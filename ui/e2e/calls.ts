// Calls on the test's local service: an account whose agent has a business line, and simulated
// calls started through the development endpoints.
import { expect, type Page } from '@playwright/test';
import { createAccount, signedInToken, storeTokenFirst } from './accounts';
import { BUILT_SERVICE_URL } from './fixtures';
import type { Backend } from './servers';
import { AGENT_ID, WORKSPACE } from './call-workspace';

export { AGENT_ID } from './call-workspace';

/** A call's row is a disclosure: its toggle, and a row that is expanded. */
export const ROW_TOGGLE = 'button[aria-expanded]';
export const OPEN_ROW = '[data-call-id]:has(> button[aria-expanded="true"])';

export interface CallAccount {
  email: string;
  token: string;
  /** Starts an incoming call to the agent now; answers the call's id. */
  call(scenario: string, urgent?: boolean): Promise<string>;
}

/**
 * A signed-in account with one agent, "Reception", whose line has a business number. The page
 * starts with its session; the live-audio path of a listen answer is pointed at the test's
 * service, as the page only knows the address the interface was built with.
 */
export async function callAccount(page: Page, backend: Backend): Promise<CallAccount> {
  const password = 'correct horse battery';
  const email = await createAccount(backend, 'Ada Lovelace', password);
  const token = await signedInToken(backend, email, password);
  const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const stored = (await (await fetch(`${backend.url}/app/data/workspace`, { headers })).json()) as { version: number };
  const saved = await fetch(`${backend.url}/app/data/workspace`, {
    method: 'PUT',
    headers,
    body: JSON.stringify({ value: WORKSPACE, version: stored.version })
  });
  expect(saved.ok).toBe(true);
  await storeTokenFirst(page, token);
  await page.route(/\/app\/telephony\/calls\/[^/]+\/listen/, async (route) => {
    const response = await route.fetch({ url: route.request().url().replace(BUILT_SERVICE_URL, backend.url) });
    const body = (await response.json()) as { path?: string };
    if (typeof body.path === 'string') body.path = new URL(body.path, backend.url.replace(/^http/, 'ws')).href;
    await route.fulfill({ response, json: body });
  });
  return {
    email,
    token,
    call: async (scenario, urgent = false) => {
      const answer = await fetch(`${backend.url}/dev/calls`, {
        method: 'POST',
        headers,
        body: JSON.stringify({ agentId: AGENT_ID, scenario, urgent })
      });
      expect(answer.ok, await answer.clone().text()).toBe(true);
      return ((await answer.json()) as { id: string }).id;
    }
  };
}

/** Runs the phone simulator `speed` times faster than real time. */
export async function setPhoneSpeed(backend: Backend, speed: number): Promise<void> {
  const answer = await fetch(`${backend.url}/dev/clock`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ speed })
  });
  expect(answer.ok).toBe(true);
}

/** Counts the audio buffers the page starts playing, in `window.__playedBuffers`. */
export function countPlayedBuffers(page: Page): Promise<void> {
  return page.addInitScript(() => {
    const played = window as unknown as { __playedBuffers: number };
    played.__playedBuffers = 0;
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args: Parameters<typeof start>) {
      played.__playedBuffers += 1;
      return start.apply(this, args);
    };
  });
}

/** Keeps the text frames the page sends on its sockets, in `window.__sentFrames`. */
export function keepSentFrames(page: Page): Promise<void> {
  return page.addInitScript(() => {
    const sent = window as unknown as { __sentFrames: string[] };
    sent.__sentFrames = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data: Parameters<typeof send>[0]) {
      if (typeof data === 'string') sent.__sentFrames.push(data);
      return send.call(this, data);
    };
  });
}
