// The real shell window: document serving, the bridge and its refusals, the store across a
// restart, window limits, link interception and deep links from a second launch.
import { readdirSync, readlinkSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, until } from 'selenium-webdriver';
import { APP, ShellHarness, waitFor } from './harness';

/** Listening TCP sockets owned by a process. */
function listeningSockets(pid: number): number {
  const inodes = new Set<string>();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      const match = /^socket:\[(\d+)\]$/.exec(target);
      if (match) inodes.add(match[1]);
    } catch {
      // the descriptor closed while we looked
    }
  }
  let count = 0;
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (cols[3] === '0A' && inodes.has(cols[9])) count++;
    }
  }
  return count;
}

describe('the shell window', () => {
  const shell = new ShellHarness();

  beforeAll(async () => {
    await shell.start();
  });
  afterAll(async () => {
    await shell.close();
  });

  test('route paths answer the entry document and /_app/version.json answers JSON', async () => {
    const driver = shell.driver!;
    // Signed out, the router that the entry document started sends the route on to sign-in.
    await driver.get(`${APP}/app/calls`);
    await waitFor('the router to settle on sign-in', async () =>
      (await driver.getCurrentUrl()) === `${APP}/login` ? true : undefined
    );
    await driver.wait(until.elementLocated(By.css('form')), 10_000);
    const entry = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      Promise.all([fetch('/app/calls'), fetch('/index.html')])
        .then(async ([a, b]) => done({ same: (await a.text()) === (await b.text()), type: a.headers.get('content-type') }));`);
    expect(entry).toEqual({ same: true, type: 'text/html; charset=utf-8' });
    expect(await driver.executeScript('return document.documentElement.lang')).toBe('en');

    const version = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch('/_app/version.json').then(async (r) => done({ type: r.headers.get('content-type'), body: await r.json(),
        csp: r.headers.get('content-security-policy') }));`);
    expect(version).toEqual({ type: 'application/json', body: { version: '1.0.0' }, csp: null });
  });

  test('table operations run; others are refused with the exact texts', async () => {
    const load = await shell.invoke('plugin:store|load', { path: 'auth.json' });
    expect(load.ok).toBe(true);
    const set = await shell.invoke('plugin:store|set', { rid: load.value, key: 'probe', value: { a: 1 } });
    expect(set).toMatchObject({ ok: true });
    expect(await shell.invoke('plugin:store|get', { rid: load.value, key: 'probe' })).toEqual({
      ok: true,
      value: [{ a: 1 }, true]
    });
    expect(await shell.invoke('plugin:fs|remove', { path: '/tmp/x' })).toEqual({
      ok: false,
      error: 'Command plugin:fs|remove not allowed by ACL'
    });
    expect(await shell.invoke('plugin:nothing|here', {})).toEqual({
      ok: false,
      error: 'Command plugin:nothing|here not found'
    });
  });

  test('a call posted around the bridge object is refused', async () => {
    const outcome = await shell.driver!.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.quorbell.postMessage(JSON.stringify({ key: 'guess', command: 'plugin:store|load', args: { path: 'auth.json' } }))
        .then((answer) => done(JSON.parse(answer)), (error) => done({ thrown: String(error) }));`);
    expect(outcome).toEqual({ ok: false, error: 'Command plugin:store|load not allowed by ACL' });
  });

  test('google_oauth_loopback without codeChallenge is refused and opens no listener', async () => {
    const [pid] = shell.shellPids();
    const before = listeningSockets(pid);
    expect(await shell.invoke('google_oauth_loopback', { clientId: 'desktop-client' })).toEqual({
      ok: false,
      error: 'command google_oauth_loopback missing required key codeChallenge'
    });
    expect(listeningSockets(pid)).toBe(before);
    expect(shell.openedUrls()).toEqual([]);
  });

  test('the window cannot be made smaller than 360 × 600', async () => {
    const window = shell.driver!.manage().window();
    await window.setRect({ width: 200, height: 200 });
    const size = await waitFor('the resize to settle', async () => {
      const inner = (await shell.driver!.executeScript('return [innerWidth, innerHeight]')) as number[];
      return inner;
    });
    expect(size[0]).toBeGreaterThanOrEqual(360);
    expect(size[1]).toBeGreaterThanOrEqual(600);
    await window.setRect({ width: 1280, height: 820 });
  });

  test('a target=_blank https link opens through the system handler and the view stays', async () => {
    const driver = shell.driver!;
    await driver.get(`${APP}/login`);
    await driver.wait(until.elementLocated(By.css('form')), 10_000);
    const before = await driver.getCurrentUrl();
    await driver.executeScript(`
      const a = document.createElement('a');
      a.href = 'https://example.com/pricing?x=1';
      a.target = '_blank';
      a.id = 'outside';
      a.textContent = 'Pricing';
      document.body.prepend(a);`);
    await driver.findElement({ id: 'outside' }).click();
    expect(await shell.waitForOpenedUrl((u) => u.startsWith('https://example.com/pricing'))).toBe(
      'https://example.com/pricing?x=1'
    );
    expect(await driver.getCurrentUrl()).toBe(before);
  });

  test('a quorbell: link opened by a second launch reaches the running window', async () => {
    const driver = shell.driver!;
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__received = [];
      const handler = window.__QUORBELL__.transformCallback((message) => window.__received.push(message));
      window.__QUORBELL__.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler })
        .then(done, done);`);
    shell.launchAgain('quorbell://auth/callback/?ott=abc123');
    const received = await waitFor('the deep-link event', async () => {
      const list = (await driver.executeScript('return window.__received')) as { event: string; payload: string[] }[];
      return list.length > 0 ? list : undefined;
    });
    expect(received[0].event).toBe('deep-link://new-url');
    expect(received[0].payload).toEqual(['quorbell://auth/callback/?ott=abc123']);
    expect(shell.shellPids()).toHaveLength(1);
  });
});

describe('the store file', () => {
  const shell = new ShellHarness();
  afterAll(async () => {
    await shell.close();
  });

  test('a stored token survives a restart of the shell and is private to the user', async () => {
    await shell.start();
    const rid = (await shell.invoke('plugin:store|load', { path: 'auth.json' })).value;
    await shell.invoke('plugin:store|set', { rid, key: 'quorbell_auth_token', value: 'tok-123' });
    expect((await shell.invoke('plugin:store|save', { rid })).ok).toBe(true);
    await shell.stopShell();

    const file = join(shell.env.XDG_DATA_HOME!, 'com.quorbell.desktop', 'auth.json');
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(JSON.parse(readFileSync(file, 'utf8'))).toEqual({ quorbell_auth_token: 'tok-123' });

    await shell.start();
    const again = (await shell.invoke('plugin:store|load', { path: 'auth.json' })).value;
    expect(await shell.invoke('plugin:store|get', { rid: again, key: 'quorbell_auth_token' })).toEqual({
      ok: true,
      value: ['tok-123', true]
    });
  });
});
