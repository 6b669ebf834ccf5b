// Desktop notifications from the real window, read by a stand-in notification service on the
// test's private session bus: a reply that arrives while the window is in the background raises
// one, a notification the page raises reaches the service with its texts, and activating it
// brings the window to the call it is about.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, Key, until } from 'selenium-webdriver';
import { APP, ShellHarness, signInThroughForm, verifiedAccount, waitFor } from './harness';

const PASSWORD = 'correct horse 9';

interface Notified {
  id: number;
  app: string;
  summary: string;
  body: string;
  actions: string[];
  hints: Record<string, string>;
}

describe('desktop notifications from the shell', () => {
  const shell = new ShellHarness();
  const log = join(shell.home, 'notifications.jsonl');
  let service: ChildProcess | undefined;
  let other: ChildProcess | undefined;

  const lines = (): Record<string, unknown>[] =>
    existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line) as Record<string, unknown>) : [];
  const notified = (summary: string) =>
    waitFor(`the notification "${summary}"`, () => lines().find((line) => line.summary === summary) as Notified | undefined, 20_000);

  beforeAll(async () => {
    // GLib would pick the same backend here (no other notification service runs); naming it
    // keeps the test independent of what the desktop provides.
    shell.env.GNOTIFICATION_BACKEND = 'freedesktop';
    await shell.startBackend();
    await shell.start();
    service = spawn('/usr/bin/python3', [join(import.meta.dirname, 'notification-service.py'), log], { env: shell.env, stdio: ['pipe', 'ignore', 'inherit'] });
    await waitFor('the notification service', () => (lines().some((line) => line.ready === true) ? true : undefined));

    const driver = shell.driver!;
    await signInThroughForm(driver, await verifiedAccount('notify', PASSWORD), PASSWORD);
    const name = await driver.wait(until.elementLocated(By.css('input[placeholder="What should we call your agent?"]')), 10_000);
    await driver.wait(until.elementIsVisible(name), 10_000);
    await name.sendKeys('Reception');
    await driver.findElement(By.xpath("//dialog//button[@type='submit'][normalize-space()='Create agent']")).click();
  });
  afterAll(async () => {
    other?.kill('SIGTERM');
    service?.kill('SIGTERM');
    await shell.close();
  });

  test('a reply that completes while the window is in the background raises "{agent} replied"', async () => {
    const driver = shell.driver!;
    const field = await driver.wait(until.elementLocated(By.css('textarea[aria-label="Message"]')), 10_000);
    await driver.wait(until.elementIsEnabled(field), 10_000);
    await field.sendKeys('what can you do');
    // Another application's window takes the focus, then the message goes out.
    let output = '';
    other = spawn('/usr/bin/python3', [join(import.meta.dirname, 'other-window.py')], { env: shell.env, stdio: ['pipe', 'pipe', 'inherit'] });
    other.stdout!.on('data', (chunk: Buffer) => (output += chunk.toString()));
    await waitFor('the other window to take the focus', () => (output.includes('focused') ? true : undefined));
    await waitFor('the window to be in the background', async () => ((await driver.executeScript('return document.hasFocus()')) === false ? true : undefined));
    await driver.executeScript("document.querySelector('button[aria-label=\"Send message\"]').click()");

    const reply = await notified('Reception replied');
    expect(reply.body).not.toBe('');
    expect(reply.body).not.toMatch(/[*#<>\n]/);
    expect(reply.actions).toContain('default');
    expect(reply.hints['desktop-entry']).toContain('com.quorbell.desktop');
  });

  test('activating a notification the page raised opens its call, and targets outside the app are refused', async () => {
    const driver = shell.driver!;
    const show = (target: string) =>
      shell.invoke('plugin:notification|show', { id: 'call-c42', title: 'Urgent call · Mia Chen', body: 'Burst pipe & <b>flood</b>', target, urgent: true });

    const refused = await show('https://example.com/');
    expect(refused.ok).toBe(false);
    expect(String(refused.error)).toContain('invalid args `target`');

    expect((await show('/app/calls?call=c42')).ok).toBe(true);
    const call = await notified('Urgent call · Mia Chen');
    // The service reads bodies as markup: the text arrives escaped, so it is shown as written.
    expect(call.body).toBe('Burst pipe &amp; &lt;b&gt;flood&lt;/b&gt;');
    expect(call.hints.urgency).toBe('2');
    expect(lines().filter((line) => line.summary === 'Urgent call · Mia Chen')).toHaveLength(1);

    service!.stdin!.write(`invoke ${call.id} default\n`);
    await driver.wait(until.urlIs(`${APP}/app/calls?call=c42`), 10_000);
  });
});
