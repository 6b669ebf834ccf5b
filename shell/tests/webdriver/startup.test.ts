// Start-up of the real window: each interface file is served once, and the window reports the
// class and icon that its desktop entry names.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, until } from 'selenium-webdriver';
import { ShellHarness, buildDir, waitFor } from './harness';

const APP_ID = 'com.quorbell.desktop';

function desktopEntry(): Record<string, string> {
  const text = readFileSync(resolve(import.meta.dirname, '../../data/com.quorbell.desktop.desktop.in'), 'utf8');
  return Object.fromEntries(text.split('\n').filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
}

describe('start-up of the window', () => {
  const shell = new ShellHarness();

  beforeAll(async () => {
    shell.installIcons();
    await shell.start(['--log-asset-requests']);
  });
  afterAll(async () => {
    await shell.close();
  });

  test('no interface file is requested twice while the first screen loads', async () => {
    await shell.driver!.wait(until.elementLocated(By.css('form')), 10_000);
    const requested = () => [...shell.stderrText().matchAll(/^Quorbell: asset request (.*)$/gm)].map((m) => m[1]);
    // Settled once no request has come for a while.
    let last = -1;
    await waitFor('the start-up requests to settle', async () => {
      const count = requested().length;
      if (count > 0 && count === last) return true;
      last = count;
      await new Promise((r) => setTimeout(r, 700));
      return undefined;
    });
    const paths = requested();
    expect(paths.length).toBeGreaterThan(10);
    expect(paths.filter((path, i) => paths.indexOf(path) !== i)).toEqual([]);
  });

  test('the window class is the application id the desktop entry names, and the window has the icon', async () => {
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { env: shell.env, encoding: 'utf8' });
    const match = /(0x[0-9a-f]+) "Quorbell": \("([^"]*)" "([^"]*)"\)/.exec(tree);
    expect(match, tree).not.toBeNull();
    const [, id, instance, windowClass] = match!;
    const entry = desktopEntry();
    expect([instance, windowClass]).toEqual([APP_ID, APP_ID]);
    expect(entry.StartupWMClass).toBe(windowClass);
    expect(entry.Icon).toBe(APP_ID);
    const icon = execFileSync('xprop', ['-id', id, '_NET_WM_ICON'], { env: shell.env, encoding: 'utf8' });
    expect(icon).toMatch(/^_NET_WM_ICON\(CARDINAL\) = \s*Icon \(\d+ x \d+\)/);
  });

  test('the icon theme folder holds every size, drawn at that size', () => {
    const icons = join(buildDir, 'shell', 'icons', 'hicolor');
    for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
      const png = readFileSync(join(icons, `${size}x${size}`, 'apps', `${APP_ID}.png`));
      expect([png.readUInt32BE(16), png.readUInt32BE(20)], `${size}`).toEqual([size, size]);
    }
    expect(readFileSync(join(icons, 'scalable', 'apps', `${APP_ID}.svg`), 'utf8')).toMatch(/^<svg/);
  });
});
