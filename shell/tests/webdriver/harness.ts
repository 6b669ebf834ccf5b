// Drives the real shell window through WebKitWebDriver. Each harness owns a private home
// (XDG directories), a private session bus, a stand-in system browser that records the URLs it
// is asked to open, and a WebDriver server on a free loopback port; everything stops in close().
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync, chmodSync, openSync, closeSync, cpSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Builder, By, Key, error, until, type Locator, type WebDriver } from 'selenium-webdriver';

export const buildDir = resolve(process.env.QUORBELL_BUILD_DIR ?? join(import.meta.dirname, '..', '..', '..', 'build'));
export const shellBinary = join(buildDir, 'shell', 'quorbell');
export const backendBinary = join(buildDir, 'backend', 'quorbell-backend');
/** The service address the embedded interface was built with (the build folder's
 *  QUORBELL_SERVICE_URL). The suite runs in a private network namespace (see ./dev), so the port
 *  is free there whatever the machine runs. */
export const SERVICE = builtServiceUrl();
export const APP = 'quorbell-ui://app';

function builtServiceUrl(): string {
  try {
    const cache = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8');
    const match = /^QUORBELL_SERVICE_URL:[A-Z]*=(.+)$/m.exec(cache);
    if (match) return match[1].trim().replace(/\/+$/, '');
  } catch {
    // not a CMake build folder: the interface's default address
  }
  return 'http://127.0.0.1:8731';
}

async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as AddressInfo;
      server.close(() => done(port));
    });
  });
}

async function waitFor<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, ms = 15_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export class ShellHarness {
  readonly home = mkdtempSync(join(tmpdir(), 'quorbell-shell-'));
  readonly env: NodeJS.ProcessEnv;
  readonly openedLog = join(this.home, 'opened-urls.txt');
  /** What the shell (through the driver that started it) wrote to stderr. */
  readonly stderrLog = join(this.home, 'shell-stderr.txt');
  private bus?: ChildProcess;
  private driverProcess?: ChildProcess;
  private driverUrl = '';
  driver?: WebDriver;

  constructor() {
    const dirs = {
      XDG_DATA_HOME: join(this.home, 'data'),
      XDG_CONFIG_HOME: join(this.home, 'config'),
      XDG_CACHE_HOME: join(this.home, 'cache'),
      XDG_STATE_HOME: join(this.home, 'state')
    };
    for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
    this.env = { ...process.env, ...dirs, HOME: this.home, GIO_USE_VFS: 'local', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
    this.installTestBrowser();
  }

  /** A desktop entry standing in for the system browser: it appends each URL to a file. */
  private installTestBrowser(): void {
    const apps = join(this.env.XDG_DATA_HOME!, 'applications');
    mkdirSync(apps, { recursive: true });
    const script = join(this.home, 'test-browser.sh');
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.openedLog}'\n`);
    chmodSync(script, 0o755);
    writeFileSync(
      join(apps, 'quorbell-test-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n`
    );
    const handlers = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=quorbell-test-browser.desktop`);
    writeFileSync(join(this.env.XDG_CONFIG_HOME!, 'mimeapps.list'), `[Default Applications]\n${handlers.join('\n')}\n`);
  }

  /** The application icon in the private home's hicolor theme, as `./dev run` installs it. */
  installIcons(): void {
    cpSync(join(buildDir, 'shell', 'icons', 'hicolor'), join(this.env.XDG_DATA_HOME!, 'icons', 'hicolor'), { recursive: true });
  }

  stderrText(): string {
    return existsSync(this.stderrLog) ? readFileSync(this.stderrLog, 'utf8') : '';
  }

  openedUrls(): string[] {
    return existsSync(this.openedLog) ? readFileSync(this.openedLog, 'utf8').split('\n').filter(Boolean) : [];
  }

  async waitForOpenedUrl(match: (url: string) => boolean): Promise<string> {
    return waitFor('the test browser to be asked for a URL', () => this.openedUrls().find(match));
  }

  private async startBus(): Promise<void> {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1', `--address=unix:dir=${this.home}`], {
      stdio: ['ignore', 'pipe', 'inherit']
    });
    this.bus = bus;
    const address = await new Promise<string>((done, fail) => {
      bus.once('error', fail);
      bus.stdout!.once('data', (chunk: Buffer) => done(chunk.toString().trim()));
    });
    this.env.DBUS_SESSION_BUS_ADDRESS = address;
  }

  /** Starts the driver and a session on the real shell window, launched with `args` besides
   *  `--automation`. */
  async start(args: string[] = []): Promise<WebDriver> {
    if (!this.bus) await this.startBus();
    const port = await freePort();
    const stderr = openSync(this.stderrLog, 'a');
    this.driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env: this.env, stdio: ['ignore', 'ignore', stderr] });
    closeSync(stderr);
    this.driverUrl = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => {
      try {
        const res = await fetch(`${this.driverUrl}/status`);
        return res.ok ? true : undefined;
      } catch {
        return undefined;
      }
    });
    this.driver = await new Builder()
      .usingServer(this.driverUrl)
      .withCapabilities({
        browserName: 'Quorbell',
        'webkitgtk:browserOptions': { binary: shellBinary, args: ['--automation', ...args] }
      })
      .build();
    await this.driver.manage().setTimeouts({ script: 30_000 });
    await waitFor('the entry document', async () => ((await this.driver!.getCurrentUrl()).startsWith(APP) ? true : undefined));
    return this.driver;
  }

  /** Ends the session (the shell quits) but keeps the home, so a new start() sees its files. */
  async stopShell(): Promise<void> {
    if (this.driver) await this.driver.quit().catch(() => {});
    this.driver = undefined;
    this.driverProcess?.kill('SIGTERM');
    this.driverProcess = undefined;
    await waitFor('the shell to exit', () => (this.shellPids().length === 0 ? true : undefined), 10_000);
  }

  /** Runs a bridge call in the page and returns its outcome. */
  async invoke(command: string, args?: unknown): Promise<{ ok: boolean; value?: unknown; error?: unknown }> {
    return this.driver!.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__QUORBELL__.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
      command,
      args ?? {}
    );
  }

  /** Launches the shell binary a second time, as the desktop does when a link is opened. */
  launchAgain(...args: string[]): void {
    execFileSync(shellBinary, args, { env: this.env, timeout: 10_000, stdio: 'ignore' });
  }

  shellPids(): number[] {
    try {
      return execFileSync('pgrep', ['-f', '-x', `${shellBinary}.*`], { encoding: 'utf8' })
        .split('\n')
        .filter(Boolean)
        .map(Number)
        .filter((pid) => {
          try {
            return readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`HOME=${this.home}`);
          } catch {
            return false;
          }
        });
    } catch {
      return [];
    }
  }

  private backend?: ChildProcess;

  /** Starts the local service at the interface's address with a fresh data folder. */
  async startBackend(): Promise<void> {
    const data = join(this.home, 'service');
    mkdirSync(data, { recursive: true });
    this.backend = spawn(backendBinary, ['--listen', SERVICE.replace('http://', ''), '--data', data, '--dev', '--fast-password-hashing'], {
      stdio: 'ignore'
    });
    await waitFor('the local service', async () => {
      try {
        return (await fetch(`${SERVICE}/api/health`)).ok ? true : undefined;
      } catch {
        return undefined;
      }
    });
  }

  async close(): Promise<void> {
    await this.stopShell().catch(() => {});
    this.backend?.kill('SIGTERM');
    this.bus?.kill('SIGTERM');
    rmSync(this.home, { recursive: true, force: true });
  }
}

/** Clicks an element once it is there and enabled. A page that is still settling (page data
 *  arriving after the first render) may replace the element; the click then finds it again. */
export async function clickWhenReady(driver: WebDriver, locator: Locator, ms = 10_000): Promise<void> {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const element = await driver.wait(until.elementLocated(locator), Math.max(1, end - Date.now()));
      await driver.wait(until.elementIsEnabled(element), Math.max(1, end - Date.now()));
      await driver.wait(until.elementIsVisible(element), Math.max(1, end - Date.now()));
      await element.click();
      return;
    } catch (failure) {
      if (!(failure instanceof error.StaleElementReferenceError) || Date.now() > end) throw failure;
    }
  }
}

/** Closes the agent-creation dialog that a workspace without agents opens, when it is open. */
export async function dismissAgentCreation(driver: WebDriver): Promise<void> {
  const close = await waitFor('the agent-creation dialog', async () => (await driver.findElements(By.css('[aria-label="Close agent creation"]')))[0], 10_000);
  await close.click();
  await waitFor('the agent-creation dialog to close', async () =>
    (await driver.findElements(By.css('[aria-label="Close agent creation"]'))).length === 0 ? true : undefined
  );
}

function post(path: string, body: object): Promise<Response> {
  return fetch(`${SERVICE}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

/** A verified account on the local service, made through its sign-up and verification mail. */
export async function verifiedAccount(prefix: string, password: string): Promise<string> {
  const email = `${prefix}-${Date.now()}@example.com`;
  const signedUp = await post('/api/auth/sign-up/email', { name: 'Ada Shell', email, password, callbackURL: '/app/assistants' });
  if (!signedUp.ok) throw new Error(`sign-up answered ${signedUp.status}`);
  const webLink = await waitFor('the verification mail', async () => {
    const { messages } = (await (await fetch(`${SERVICE}/dev/outbox?to=${encodeURIComponent(email)}`)).json()) as { messages: { webLink: string }[] };
    return messages.at(-1)?.webLink;
  });
  const verified = await fetch(`${SERVICE}/verify-email`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ token: new URL(webLink).searchParams.get('token') ?? '' })
  });
  if (!verified.ok) throw new Error(`verification answered ${verified.status}`);
  return email;
}

/** Signs in through the window's own sign-in form and waits for the workspace. */
export async function signInThroughForm(driver: WebDriver, email: string, password: string): Promise<void> {
  await driver.get(`${APP}/login`);
  // The sign-in screen can be drawn again while its layout finishes loading, which replaces the
  // fields just found: fill them again until both belong to the screen that stays.
  for (let attempt = 1; ; attempt++) {
    try {
      const emailField = await driver.wait(until.elementLocated(By.css('input[type="email"]')), 10_000);
      await emailField.clear();
      await emailField.sendKeys(email);
      const passwordField = await driver.findElement(By.css('input[type="password"]'));
      await passwordField.clear();
      await passwordField.sendKeys(password);
      if ((await emailField.getAttribute('value')) !== email) throw new error.StaleElementReferenceError();
      await passwordField.sendKeys(Key.ENTER);
      break;
    } catch (cause) {
      if (!(cause instanceof error.StaleElementReferenceError) || attempt === 5) throw cause;
    }
  }
  await driver.wait(until.urlIs(`${APP}/app/assistants`), 15_000);
}

export { waitFor };
