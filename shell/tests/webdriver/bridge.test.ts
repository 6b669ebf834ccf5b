// The bridge against page script: the caller key never reaches the page, whatever globals the
// page replaces, and frames other than the top one cannot make calls.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, until } from 'selenium-webdriver';
import { APP, ShellHarness } from './harness';

describe('the bridge and page script', () => {
  const shell = new ShellHarness();

  beforeAll(async () => {
    await shell.start();
    await shell.driver!.get(`${APP}/login`);
    await shell.driver!.wait(until.elementLocated(By.css('form')), 10_000);
  });
  afterAll(async () => {
    await shell.close();
  });

  test('a page that replaces JSON, Map, Promise, events and Object.prototype setters never sees the key', async () => {
    const result = (await shell.driver!.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const seen = [];
      const record = (value) => {
        if (typeof value === 'string') { seen.push(value); return; }
        if (value && typeof value === 'object') {
          try { seen.push(Object.entries(value).map(([k, v]) => k + '=' + (typeof v === 'string' ? v : typeof v)).join(',')); } catch (_) {}
        }
      };
      const restore = [];
      const replace = (owner, name, make) => {
        const original = owner[name];
        restore.push(() => { owner[name] = original; });
        owner[name] = make(original);
      };
      replace(JSON, 'stringify', (f) => function (...a) { a.forEach(record); const out = f.apply(JSON, a); record(out); return out; });
      replace(JSON, 'parse', (f) => function (...a) { record(a[0]); return f.apply(JSON, a); });
      replace(Map.prototype, 'set', (f) => function (...a) { a.forEach(record); return f.apply(this, a); });
      replace(Promise.prototype, 'then', (f) => function (...a) { record(this); return f.apply(this, a); });
      replace(EventTarget.prototype, 'dispatchEvent', (f) => function (e) { record(e.detail); return f.call(this, e); });
      replace(String.prototype, 'concat', (f) => function (...a) { record(String(this)); a.forEach(record); return f.apply(this, a); });
      replace(window, 'btoa', (f) => function (t) { record(t); return f(t); });
      replace(window, 'CustomEvent', (C) => function (type, init) { record(init && init.detail); return new C(type, init); });
      for (const name of ['key', 'body', 'args', 'headers']) {
        Object.defineProperty(Object.prototype, name, {
          configurable: true,
          set(v) { record(this); Object.defineProperty(this, name, { value: v, writable: true, enumerable: true, configurable: true }); }
        });
        restore.push(() => delete Object.prototype[name]);
      }
      Object.prototype.toJSON = function () { record(this); return this; };
      restore.push(() => delete Object.prototype.toJSON);
      // Page script may also listen to the bridge's own traffic on the document.
      const listen = (event) => record(event.detail);
      document.addEventListener('quorbell:call', listen, true);
      document.addEventListener('quorbell:answer', listen, true);
      restore.push(() => { document.removeEventListener('quorbell:call', listen, true); document.removeEventListener('quorbell:answer', listen, true); });

      const bridge = window.__QUORBELL__;
      const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      (async () => {
        const load = await settle(bridge.invoke('plugin:store|load', { path: 'auth.json' }));
        const set = await settle(bridge.invoke('plugin:store|set', { rid: load.value, key: 'probe', value: 'x' }));
        const bytes = await settle(bridge.invoke('plugin:fs|write_file', new Uint8Array([1, 2, 3]), { headers: { path: '%2Fnowhere' } }));
        restore.reverse().forEach((undo) => undo());
        done({ load, set, bytes, seen });
      })();`)) as { load: { ok: boolean }; set: { ok: boolean }; bytes: { ok: boolean }; seen: string[] };

    expect(result.load.ok).toBe(true);
    expect(result.set).toEqual({ ok: true, value: null });
    expect(result.bytes.ok).toBe(false); // refused by the file scope, but it travelled
    // The hooks did see the calls go by: commands, arguments and answers.
    expect(result.seen.some((text) => text.includes('plugin:store|set'))).toBe(true);
    expect(result.seen.some((text) => text.includes('AQID'))).toBe(true);
    // The key is 64 hex digits; nothing the page saw carries one.
    expect(result.seen.filter((text) => /[0-9a-f]{64}/.test(text))).toEqual([]);
  });

  test('page script reaches only the handler that refuses, in the top frame and in a same-origin iframe, whatever key it sends', async () => {
    const result = (await shell.driver!.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.src = '/_app/version.json';
      frame.onload = async () => {
        const inner = frame.contentWindow;
        // Give the frame the key if page script can find one (by watching JSON.stringify).
        const stringify = JSON.stringify;
        let found;
        JSON.stringify = function (...a) {
          const out = stringify.apply(JSON, a);
          found = found || (/"key":"([0-9a-f]{64})"/.exec(out) || [])[1];
          return out;
        };
        await window.__QUORBELL__.invoke('plugin:store|load', { path: 'auth.json' });
        JSON.stringify = stringify;
        const message = JSON.stringify({ key: found || 'a'.repeat(64), command: 'plugin:store|load', args: { path: 'auth.json' } });
        const post = (w) => w.webkit.messageHandlers.quorbell.postMessage(message).then((a) => JSON.parse(a), (e) => ({ thrown: String(e) }));
        const answers = { top: await post(window), frame: await post(inner) };
        done({
          inner: [inner.location.href, JSON.parse(inner.document.body.textContent)],
          frameBridge: typeof inner.__QUORBELL__,
          answering: [typeof window.webkit.messageHandlers.quorbellBridge, typeof inner.webkit.messageHandlers.quorbellBridge],
          answers
        });
        frame.remove();
      };
      document.body.append(frame);`)) as Record<string, unknown>;
    const refused = { ok: false, error: 'Command plugin:store|load not allowed by ACL' };
    expect(result).toEqual({
      inner: [`${APP}/_app/version.json`, { version: '1.0.0' }],
      frameBridge: 'undefined',
      answering: ['undefined', 'undefined'],
      answers: { top: refused, frame: refused }
    });
  });
});
