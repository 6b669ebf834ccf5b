// The chaos walk's tools: the service's fault controls, the account it walks, the failure texts
// the interface may show, and a recorder of every alert the page shows.
import type { Page } from '@playwright/test';
import { expect } from './fixtures';
import { createAccount, latestMail, signedInToken, storeTokenFirst } from './accounts';
import type { Backend } from './servers';

export interface ChaosStatus {
  enabled: boolean;
  requests: number;
  injected: number;
  byFault: Record<string, number>;
}

export async function chaos(backend: Backend, body: { enabled?: boolean; seed?: number; share?: number }) {
  const answer = await fetch(`${backend.url}/dev/chaos`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  expect(answer.ok).toBe(true);
  return (await answer.json()) as ChaosStatus;
}

/** Short names for the line: `500: 30, html: 25, …`. */
const FAULT_NAMES: Record<string, string> = {
  'server-error': '500',
  'html-body': 'html',
  'not-json': 'not-json',
  delay: 'delay',
  cut: 'cut'
};
export function faultCounts(byFault: Record<string, number>): string {
  return Object.entries(FAULT_NAMES)
    .map(([key, name]) => `${name}: ${byFault[key] ?? 0}`)
    .join(', ');
}

export const FRONT_DESK = 'agent-front-desk';
export const PORTING_DESK = 'agent-porting-desk';
export const BUSINESS = '+12025550123';

const PHONE = {
  version: 1,
  businessNumber: BUSINESS,
  handoffNumber: '+12025550188',
  country: 'US',
  numberType: 'mobile',
  carrier: 'Verizon',
  method: 'forwarding',
  makingCalls: 'Always',
  incoming: 'Answer all calls',
  fallback: 'handoff',
  transfer: 'Ask before connecting',
  urgentOnly: true,
  blockSpam: true,
  quietHours: false,
  quietStart: '22:00',
  quietEnd: '07:00',
  timezone: 'America/New_York',
  introduceQuorbell: false,
  leaveVoicemail: true,
  callbacks: true,
  typingSounds: false,
  backgroundAudio: 'None',
  calendarAccess: false
};

const agent = (id: string, name: string, phone: object) => ({
  id,
  name,
  color: 'var(--color-chart-1)',
  shape: 'square',
  emotion: 0,
  language: 'Auto-detect',
  voice: 'Female American',
  speed: '1',
  notifications: true,
  phone
});

export interface WalkAccount {
  email: string;
  /** A request to the test's service with the account's session: GET without a body. */
  api(path: string, body?: unknown, method?: string): Promise<Response>;
  /** The JSON answer of a GET, asserted to succeed. */
  read<T>(path: string): Promise<T>;
  /** Starts a simulated incoming call to the front desk now (a development control, never faulted). */
  call(scenario: string): Promise<string>;
}

/**
 * A signed-in account on a plan with room for more agents: "Front desk" with a forwarded
 * business line whose caller ID is verified, and "Porting desk" porting a UK number. The page
 * starts with its session.
 */
export async function walkAccount(page: Page, backend: Backend): Promise<WalkAccount> {
  const password = 'correct horse battery';
  const email = await createAccount(backend, 'Ada Lovelace', password);
  const token = await signedInToken(backend, email, password);
  const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const api = (path: string, body?: unknown, method = 'POST') =>
    fetch(`${backend.url}${path}`, body === undefined ? { headers } : { method, headers, body: JSON.stringify(body) });
  const read = async <T>(path: string) => {
    const answer = await api(path);
    expect(answer.ok, `${path}: ${answer.status}`).toBe(true);
    return (await answer.json()) as T;
  };
  const plan = await fetch(`${backend.url}/dev/plan`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, plan: 'Plus' })
  });
  expect(plan.ok).toBe(true);
  const workspace = {
    agents: [
      agent(FRONT_DESK, 'Front desk', PHONE),
      agent(PORTING_DESK, 'Porting desk', {
        ...PHONE,
        businessNumber: '+442079460123',
        handoffNumber: '',
        country: 'GB',
        numberType: 'local',
        carrier: '',
        method: 'porting',
        timezone: 'Europe/London'
      })
    ],
    active: FRONT_DESK,
    editor: null,
    messages: {},
    model: 'Auto',
    permission: 'Ask before actions'
  };
  expect((await api('/app/data/workspace', { value: workspace, version: 0 }, 'PUT')).ok).toBe(true);
  // The caller ID is verified with the texted code.
  expect((await api(`/app/telephony/${FRONT_DESK}/identity`, { action: 'request', method: 'sms' })).ok).toBe(true);
  const mail = (await latestMail(backend, email, 'caller-id-text')) as unknown as { text: string };
  const code = /code is (\d{6})/.exec(mail.text)?.[1];
  expect((await api(`/app/telephony/${FRONT_DESK}/identity`, { action: 'confirm', code })).ok).toBe(true);
  await storeTokenFirst(page, token);
  return {
    email,
    api,
    read,
    call: async (scenario) => {
      const answer = await api('/dev/calls', { agentId: FRONT_DESK, scenario });
      expect(answer.ok, await answer.clone().text()).toBe(true);
      return ((await answer.json()) as { id: string }).id;
    }
  };
}

/**
 * What the interface may say when an operation fails: the message of the service's own error
 * answer (its 500 says "Something went wrong. Please try again."), or the operation's fallback
 * sentence. Anything else in an alert (a status code, an HTML page, a parser's complaint) is a
 * fault of the interface.
 */
export const FAILURE_TEXTS = [
  'Something went wrong. Please try again.',
  'Request failed. Please try again.',
  'Unable to connect. Please try again.',
  'Changes could not be saved.',
  'Changes could not be saved. Please retry.',
  'Changes could not be saved. Please try again.',
  'Data could not be refreshed.',
  'Saved data could not be read. Reload before making changes.',
  'Saved contacts could not be loaded. Please reload before making changes.',
  'Could not save contacts. Please retry or reload if another tab changed the data.',
  'Could not create your agent. Please retry.',
  'Name could not be saved.',
  'Message could not be sent.',
  'Conversation could not be loaded.',
  'The response stream could not be connected.',
  'The assistant could not respond.',
  'Unable to stop the response.',
  'Unable to update action.',
  'Action could not be updated. Please retry.',
  'Knowledge could not be saved.',
  'Knowledge could not be updated. Please retry.',
  'Unable to update knowledge.',
  'Unable to load learned knowledge.',
  'Knowledge suggestions could not be loaded.',
  'Upload failed.',
  'Attachment could not be uploaded.',
  'Files could not be loaded.',
  'File could not be downloaded.',
  'File could not be downloaded. Please try again.',
  'Transcript could not be loaded.',
  'Summary could not be loaded.',
  'Recording could not be played.',
  'Call audio could not play.',
  'Live audio is unavailable.',
  'Live audio is unavailable. Try again if the call is still connected.',
  'Live audio disconnected.',
  'Could not connect the microphone or live call.',
  'Call control could not be applied.',
  'Call control failed.',
  'The task could not be updated.',
  'Task could not be deleted.',
  'The follow-up could not be updated.',
  'Phone settings could not be saved.',
  'Settings could not be assigned.',
  'Connection progress could not be confirmed.',
  'The connection test could not finish.',
  'Business-number verification could not finish.',
  'Verification could not finish.',
  'The outgoing call could not start.',
  'Porting draft could not be saved.',
  'Document upload failed.',
  'Document could not be removed.',
  'Document could not be downloaded.',
  'Carrier check could not finish.',
  'Carrier progress could not be confirmed.',
  'Calendar connection could not be loaded.',
  'Calendar status could not be checked. Please try again.',
  'Calendar authorization could not start. Please try again.',
  'Calendar is unavailable.',
  'Calendar authorization failed.',
  'Could not prepare the call. Please retry.',
  'The call could not connect. Please retry.',
  'The call connection failed.',
  'The call failed.',
  'Speech recognition could not connect.',
  'Speech recognition failed. Please start a new call.',
  'Voice preview is unavailable. Please try again.',
  'Export failed.',
  'Export failed. Please try again.',
  'Call data could not be cleared.',
  'Unable to save. Please retry.',
  'Unable to load sign-in methods. Please refresh and try again.',
  // The card of the AI-app connection token, an addition of this client, has its own sentence.
  'The connection token could not be loaded.'
];

/** The buttons an alert may carry after its text. */
const ALERT_BUTTONS = ['Retry saving', 'Retry', 'Refresh', 'Dismiss'];

/** What an alert must never show: a status code, markup, a parser's message. */
const RAW = /\b[1-5]\d\d\b|<[a-z!/]|Bad Gateway|JSON|Unexpected|SyntaxError|TypeError|undefined|null|\[object/i;

/** Records the text of every alert the page shows, as it appears, in `window.__alerts`. */
export function recordAlerts(page: Page): Promise<void> {
  return page.addInitScript(() => {
    const seen = new Set<string>();
    (window as unknown as { __alerts: Set<string> }).__alerts = seen;
    const note = () => {
      for (const node of document.querySelectorAll('[role="alert"]')) {
        const text = (node.textContent ?? '').replace(/\s+/g, ' ').trim();
        if (text !== '') seen.add(text);
      }
    };
    new MutationObserver(note).observe(document, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true
    });
  });
}

/** The alerts shown since the last call, each once. */
export async function takeAlerts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const seen = (window as unknown as { __alerts: Set<string> }).__alerts;
    const texts = [...seen];
    seen.clear();
    return texts;
  });
}

/** An alert's text is a known failure text (or several, one after another), never raw. */
export function unexpectedAlert(text: string): boolean {
  if (RAW.test(text)) return true;
  let rest = text;
  for (const button of ALERT_BUTTONS) if (rest.endsWith(` ${button}`)) rest = rest.slice(0, -button.length).trim();
  while (rest !== '') {
    const known = FAILURE_TEXTS.filter((sentence) => rest.startsWith(sentence)).sort((a, b) => b.length - a.length)[0];
    if (known === undefined) return true;
    rest = rest.slice(known.length).trim();
  }
  return false;
}

/** The page shows something, and nothing raw: not a blank document. */
export async function expectContent(page: Page, screen: string) {
  const text = await page.evaluate(() => document.body.innerText.trim());
  expect(text.length, `the page is blank after ${screen}`).toBeGreaterThan(20);
  expect(text, `raw error text after ${screen}`).not.toMatch(
    /Bad Gateway|Unexpected token|SyntaxError|\[object Object\]/
  );
}
