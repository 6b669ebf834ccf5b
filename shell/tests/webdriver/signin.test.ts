// Signing in inside the real window: Google through the loopback receiver with a stand-in system
// browser that follows the local service's Google page, and a sign-in link from an e-mail.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, until } from 'selenium-webdriver';
import { APP, clickWhenReady, dismissAgentCreation, SERVICE, ShellHarness, waitFor } from './harness';

async function post(path: string, body: object): Promise<Response> {
  return fetch(`${SERVICE}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

/** What a browser does on the local Google page: pick the first test account, then follow the
 *  redirect to the app's loopback receiver. Returns the receiver's answer page. */
async function chooseFirstGoogleAccount(authorizationUrl: string): Promise<string> {
  const page = await (await fetch(authorizationUrl)).text();
  const form = /<form method="post" action="([^"]+)">([\s\S]*?)<\/form>/.exec(page);
  if (!form) throw new Error('no account form on the Google page');
  const fields = new URLSearchParams();
  for (const input of form[2].matchAll(/<input type="hidden" name="([^"]+)" value="([^"]*)"/g)) {
    fields.append(input[1], input[2].replaceAll('&amp;', '&').replaceAll('&quot;', '"').replaceAll('&lt;', '<').replaceAll('&gt;', '>'));
  }
  const chosen = await fetch(new URL(form[1].replaceAll('&amp;', '&'), authorizationUrl), {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: fields,
    redirect: 'manual'
  });
  const callback = chosen.headers.get('location');
  if (!callback?.startsWith('http://127.0.0.1:')) throw new Error(`unexpected redirect ${chosen.status} ${callback}`);
  return (await fetch(callback)).text();
}

describe('signing in inside the shell', () => {
  const shell = new ShellHarness();

  beforeAll(async () => {
    await shell.startBackend();
    await shell.start();
  });
  afterAll(async () => {
    await shell.close();
  });

  test('Google sign-in completes through the loopback receiver and reaches the workspace', async () => {
    const driver = shell.driver!;
    await driver.get(`${APP}/login`);
    await clickWhenReady(driver, By.xpath("//button[contains(., 'Google')]"));
    await driver.wait(until.elementLocated(By.xpath("//*[contains(., 'Complete Google sign-in in your browser')]")), 10_000);

    const url = await shell.waitForOpenedUrl((u) => u.includes('/sim/google/')).catch(async (e) => {
      throw new Error(`${e.message}; the screen reads: ${await driver.findElement(By.css('body')).getText()}; opened: ${shell.openedUrls()}`);
    });
    const query = new URL(url).searchParams;
    expect([...query.keys()]).toEqual([
      'client_id', 'redirect_uri', 'response_type', 'scope', 'code_challenge', 'code_challenge_method', 'access_type', 'prompt'
    ]);
    expect(query.get('redirect_uri')).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/callback$/);
    expect(await chooseFirstGoogleAccount(url)).toContain('Signed in to Quorbell');

    await driver.wait(until.urlIs(`${APP}/app/assistants`), 15_000);
    await dismissAgentCreation(driver);
    const account = await driver.wait(until.elementLocated(By.css('[aria-label="Account menu"]')), 10_000);
    expect(await account.getText()).toContain('@');
  });

  test('a sign-in link from the verification mail signs the user in', async () => {
    const driver = shell.driver!;
    // Leave the Google session of the previous test, through the account menu.
    await clickWhenReady(driver, By.css('[aria-label="Account menu"]'));
    await clickWhenReady(driver, By.xpath("//*[@role='menuitem'][normalize-space()='Sign out']"));
    await driver.wait(until.urlIs(`${APP}/login`), 10_000);

    const email = `shell-${Date.now()}@example.com`;
    expect((await post('/api/auth/sign-up/email', { name: 'Dana Shell', email, password: 'correct horse 1', callbackURL: '/app/assistants' })).ok).toBe(true);
    const link = await waitFor('the verification mail', async () => {
      const { messages } = (await (await fetch(`${SERVICE}/dev/outbox?to=${encodeURIComponent(email)}`)).json()) as {
        messages: { deepLink: string }[];
      };
      return messages.at(-1)?.deepLink;
    });
    expect(link).toMatch(/^quorbell:\/\/auth\/callback\/\?ott=/);

    shell.launchAgain(link);
    await driver.wait(until.urlIs(`${APP}/app/assistants`), 15_000);
    const account = await driver.wait(until.elementLocated(By.css('[aria-label="Account menu"]')), 10_000);
    await driver.wait(until.elementTextContains(account, email), 10_000);
    expect(await account.getText()).toContain('Dana Shell');
  });
});
