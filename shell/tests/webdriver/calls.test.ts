// Live calls in the real shell window: joining one with WebKit's stand-in microphone (the call's
// audio socket, the microphone processor in the audio worklet, and the rule that microphone
// frames go out only once the call's own audio has arrived), and an urgent call raising a
// desktop notification, read by a stand-in notification service on the test's session bus,
// while another window has the focus.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, until, type WebDriver } from 'selenium-webdriver';
import { AGENT_ID, WORKSPACE } from '../../../ui/e2e/call-workspace';
import { APP, SERVICE, ShellHarness, clickWhenReady, signInThroughForm, verifiedAccount, waitFor } from './harness';

const PASSWORD = 'correct horse 9';

/** How long the page's socket keeps the call's first frames from the interface. */
const HELD_MS = 1500;

/**
 * Records, in `window.__join`, what passes between the interface and the call: for the first
 * HELD_MS after a socket opens its incoming frames are held back from the interface (as if the
 * call's audio were slow to arrive), while the microphone processor's packets are counted.
 */
const RECORDER = `
  const log = (window.__join = { opened: 0, held: 0, received: 0, packets: 0, packetsHeld: 0, sent: [], sentHeld: 0, firstReceivedAt: 0, firstSentAt: 0 });
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      let openedAt = 0;
      this.addEventListener('open', () => { openedAt = performance.now(); log.opened += 1; });
      // Registered before the interface's own handler, so it can keep a frame from it.
      this.addEventListener('message', (event) => {
        if (performance.now() - openedAt < ${HELD_MS}) {
          log.held += 1;
          event.stopImmediatePropagation();
          return;
        }
        if (log.received++ === 0) log.firstReceivedAt = performance.now();
      });
    }
    send(data) {
      const holding = log.received === 0;
      if (holding) log.sentHeld += 1;
      else if (log.sent.length === 0) log.firstSentAt = performance.now();
      if (typeof data === 'string') log.sent.push(data);
      return super.send(data);
    }
  };
  const WorkletNode = window.AudioWorkletNode;
  window.AudioWorkletNode = class extends WorkletNode {
    constructor(...args) {
      super(...args);
      this.port.addEventListener('message', () => {
        log.packets += 1;
        if (log.received === 0) log.packetsHeld += 1;
      });
    }
  };`;

interface JoinLog {
  opened: number;
  held: number;
  received: number;
  packets: number;
  packetsHeld: number;
  sent: string[];
  sentHeld: number;
  firstReceivedAt: number;
  firstSentAt: number;
}

describe('live calls in the shell', () => {
  const shell = new ShellHarness();
  const notifications = join(shell.home, 'notifications.jsonl');
  let token = '';
  let service: ChildProcess | undefined;
  let other: ChildProcess | undefined;

  const joinLog = (driver: WebDriver) => driver.executeScript('return window.__join') as Promise<JoinLog>;
  const notified = (): Record<string, unknown>[] =>
    existsSync(notifications)
      ? readFileSync(notifications, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line) as Record<string, unknown>)
      : [];
  const startCall = async (scenario: string, urgent = false): Promise<string> => {
    const started = await fetch(`${SERVICE}/dev/calls`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ agentId: AGENT_ID, scenario, urgent })
    });
    expect(started.ok, await started.clone().text()).toBe(true);
    return ((await started.json()) as { id: string }).id;
  };

  beforeAll(async () => {
    shell.env.GNOTIFICATION_BACKEND = 'freedesktop';
    await shell.startBackend();
    const driver = await shell.start();
    service = spawn('/usr/bin/python3', [join(import.meta.dirname, 'notification-service.py'), notifications], {
      env: shell.env,
      stdio: ['pipe', 'ignore', 'inherit']
    });
    await waitFor('the notification service', () => (notified().some((line) => line.ready === true) ? true : undefined));
    await signInThroughForm(driver, await verifiedAccount('calls', PASSWORD), PASSWORD);
    token = (await driver.executeScript("return localStorage.getItem('quorbell_auth_token')")) as string;
    expect(token).toBeTruthy();
    const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
    const stored = (await (await fetch(`${SERVICE}/app/data/workspace`, { headers })).json()) as { version: number };
    const saved = await fetch(`${SERVICE}/app/data/workspace`, {
      method: 'PUT',
      headers,
      body: JSON.stringify({ value: WORKSPACE, version: stored.version })
    });
    expect(saved.ok).toBe(true);
  });
  afterAll(async () => {
    other?.kill('SIGTERM');
    service?.kill('SIGTERM');
    await shell.close();
  });

  test('sends microphone frames only once the call’s audio has arrived, and stops when left', async () => {
    const driver = shell.driver!;
    await startCall('message');

    await driver.get(`${APP}/app/calls`);
    const row = await driver.wait(until.elementLocated(By.css('[data-call-id]')), 15_000);
    await driver.executeScript(RECORDER);
    await row.findElement(By.css('button[aria-expanded]')).click();
    // The row offers the in-app call once the call is connected; the list refreshes on demand.
    const joinButton = By.xpath("//*[@data-call-id]//button[normalize-space()='In-app call']");
    await waitFor(
      'the call to be connected',
      async () => {
        if ((await driver.findElements(joinButton)).length > 0) return true;
        await driver.findElement(By.css('button[aria-label="Refresh call history"]')).click();
        await new Promise((resolve) => setTimeout(resolve, 700));
        return undefined;
      },
      20_000
    );
    await clickWhenReady(driver, joinButton);

    const status = By.xpath("//*[@data-call-id]//*[@role='status'][normalize-space()='In-app call connected']");
    await driver.wait(until.elementLocated(status), 15_000);
    const log = await waitFor('microphone frames to go out', async () => {
      const now = await joinLog(driver);
      return now.sent.length >= 25 ? now : undefined;
    });
    // The socket was open and the microphone running while the call's first frames were held,
    // yet nothing went out until one reached the interface.
    expect(log.opened).toBe(1);
    expect(log.held).toBeGreaterThan(10);
    expect(log.packetsHeld).toBeGreaterThan(20);
    expect(log.sentHeld).toBe(0);
    expect(log.firstSentAt).toBeGreaterThanOrEqual(log.firstReceivedAt);
    // Each frame is 20 ms of μ-law: 160 bytes, 216 characters of base64.
    expect(log.sent.every((frame) => frame.length === 216 && Buffer.from(frame, 'base64').length === 160)).toBe(true);

    await clickWhenReady(driver, By.xpath("//*[@data-call-id]//button[normalize-space()='Leave in-app call']"));
    await driver.wait(until.elementLocated(By.xpath("//*[@data-call-id]//button[normalize-space()='Listen live']")), 10_000);
    const left = (await joinLog(driver)).sent.length;
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect((await joinLog(driver)).sent.length).toBe(left);
  });

  test('an urgent call while the window is in the background raises a notification that opens it', async () => {
    const driver = shell.driver!;
    await driver.get(`${APP}/app/assistants`);
    await driver.wait(until.elementLocated(By.css('textarea[aria-label="Message"]')), 15_000);
    let output = '';
    other = spawn('/usr/bin/python3', [join(import.meta.dirname, 'other-window.py')], { env: shell.env, stdio: ['pipe', 'pipe', 'inherit'] });
    other.stdout!.on('data', (chunk: Buffer) => (output += chunk.toString()));
    await waitFor('the other window to take the focus', () => (output.includes('focused') ? true : undefined));
    await waitFor('the window to be in the background', async () =>
      (await driver.executeScript('return document.hasFocus()')) === false ? true : undefined
    );

    const id = await startCall('urgent-leak', true);
    // The agent raises the alert once the caller has explained; the next check notifies.
    const urgent = await waitFor(
      'the urgent call’s notification',
      () => notified().find((line) => String(line.summary).startsWith('Urgent call · ')) as { id: number; body: string; hints: Record<string, string> } | undefined,
      60_000
    );
    expect(urgent.body).not.toBe('');
    expect(urgent.hints.urgency).toBe('2');
    // Later checks see the same alert and raise nothing more.
    await new Promise((resolve) => setTimeout(resolve, 6000));
    expect(notified().filter((line) => String(line.summary).startsWith('Urgent call · '))).toHaveLength(1);

    other.kill('SIGTERM');
    other = undefined;
    service!.stdin!.write(`invoke ${urgent.id} default\n`);
    await driver.wait(until.urlIs(`${APP}/app/calls?call=${encodeURIComponent(id)}`), 10_000);
    await driver.wait(until.elementLocated(By.css('[data-call-id] > button[aria-expanded="true"]')), 10_000);
  });
});
