// Agents inside the real window: the first sign-in creates an agent, its name is edited in the
// agent editor, and after a reload the saved name is what the workspace shows.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, Key, until } from 'selenium-webdriver';
import { APP, SERVICE, ShellHarness, waitFor } from './harness';

const PASSWORD = 'correct horse 2';

async function post(path: string, body: object): Promise<Response> {
  return fetch(`${SERVICE}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

/** A verified account on the local service, made through its sign-up and verification mail. */
async function verifiedAccount(): Promise<string> {
  const email = `agents-${Date.now()}@example.com`;
  expect((await post('/api/auth/sign-up/email', { name: 'Ada Shell', email, password: PASSWORD, callbackURL: '/app/assistants' })).ok).toBe(true);
  const webLink = await waitFor('the verification mail', async () => {
    const { messages } = (await (await fetch(`${SERVICE}/dev/outbox?to=${encodeURIComponent(email)}`)).json()) as { messages: { webLink: string }[] };
    return messages.at(-1)?.webLink;
  });
  const verified = await fetch(`${SERVICE}/verify-email`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ token: new URL(webLink).searchParams.get('token') ?? '' })
  });
  expect(verified.ok).toBe(true);
  return email;
}

describe('agents inside the shell', () => {
  const shell = new ShellHarness();

  beforeAll(async () => {
    await shell.startBackend();
    await shell.start();
  });
  afterAll(async () => {
    await shell.close();
  });

  test('a new agent’s edited name is saved and shown again after a reload', async () => {
    const driver = shell.driver!;
    const email = await verifiedAccount();
    await driver.get(`${APP}/login`);
    await (await driver.wait(until.elementLocated(By.css('input[type="email"]')), 10_000)).sendKeys(email);
    await driver.findElement(By.css('input[type="password"]')).sendKeys(PASSWORD, Key.ENTER);
    await driver.wait(until.urlIs(`${APP}/app/assistants`), 15_000);

    const name = await driver.wait(until.elementLocated(By.css('input[placeholder="What should we call your agent?"]')), 10_000);
    await driver.wait(until.elementIsVisible(name), 10_000);
    await name.sendKeys('Reception');
    await driver.findElement(By.xpath("//dialog//button[@type='submit'][normalize-space()='Create agent']")).click();

    const field = await driver.wait(
      until.elementLocated(By.xpath("//aside[@aria-label='Agent editor']//label[normalize-space()='Name']/following-sibling::input")),
      10_000
    );
    await driver.wait(until.elementIsVisible(field), 10_000);
    expect(await field.getAttribute('value')).toBe('Reception');
    await field.clear();
    await field.sendKeys('Front desk');
    await driver.wait(until.elementLocated(By.css('[aria-label="Edit Front desk"]')), 10_000);

    // The save runs 450 ms after the last keystroke; the service then holds the new name.
    const token = (await driver.executeScript('return localStorage.getItem("quorbell_auth_token")')) as string;
    await waitFor('the saved name', async () => {
      const answer = await fetch(`${SERVICE}/app/data/workspace`, { headers: { Authorization: `Bearer ${token}` } });
      const { value } = (await answer.json()) as { value: { agents: { name: string }[] } | null };
      return value?.agents[0]?.name === 'Front desk' ? true : undefined;
    });

    await driver.navigate().refresh();
    const agentButton = await driver.wait(until.elementLocated(By.css('[aria-label="Edit Front desk"]')), 15_000);
    expect(await agentButton.getText()).toContain('Front desk');
  });
});
