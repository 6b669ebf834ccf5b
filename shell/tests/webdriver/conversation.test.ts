// The conversation inside the real window: a reply streams in block by block over the shell's
// loopback connection, and a contact the agent proposes is added once the proposal is approved.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, Key, until, type WebDriver } from 'selenium-webdriver';
import { SERVICE, ShellHarness, clickWhenReady, signInThroughForm, verifiedAccount, waitFor } from './harness';

const PASSWORD = 'correct horse 3';
const WORKING = By.xpath("//*[normalize-space()='Working…']");
const REPLIES = By.css('ol[aria-label="Messages"] li.message.assistant');
const PROPOSALS = By.css('ol[aria-label="Messages"] section[aria-label="Proposed actions"]');

async function assistantControls(body: { stepDelayMs: number }): Promise<void> {
  const answer = await fetch(`${SERVICE}/dev/assistant`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  expect(answer.ok).toBe(true);
}

async function send(driver: WebDriver, text: string): Promise<void> {
  const field = await driver.wait(until.elementLocated(By.css('textarea[aria-label="Message"]')), 10_000);
  await driver.wait(until.elementIsEnabled(field), 10_000);
  await field.sendKeys(text, Key.ENTER);
}

async function contacts(token: string): Promise<string> {
  const answer = await fetch(`${SERVICE}/app/data/contacts`, { headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok).toBe(true);
  return JSON.stringify(((await answer.json()) as { value: unknown }).value);
}

describe('the conversation inside the shell', () => {
  const shell = new ShellHarness();
  let token = '';

  beforeAll(async () => {
    await shell.startBackend();
    await shell.start();
    const driver = shell.driver!;
    await signInThroughForm(driver, await verifiedAccount('conversation', PASSWORD), PASSWORD);
    const name = await driver.wait(until.elementLocated(By.css('input[placeholder="What should we call your agent?"]')), 10_000);
    await driver.wait(until.elementIsVisible(name), 10_000);
    await name.sendKeys('Reception');
    await driver.findElement(By.xpath("//dialog//button[@type='submit'][normalize-space()='Create agent']")).click();
    token = (await driver.executeScript('return localStorage.getItem("quorbell_auth_token")')) as string;
  });
  afterAll(async () => {
    await shell.close();
  });

  test('a reply is shown while it streams and completes with its table', async () => {
    const driver = shell.driver!;
    await assistantControls({ stepDelayMs: 400 });
    await send(driver, 'what can you do');
    // Part of the reply is drawn while the request still runs.
    const reply = await waitFor('the first part of the reply', async () => {
      const [shown] = await driver.findElements(REPLIES);
      if (!shown || (await shown.getText()).trim() === '') return undefined;
      return (await driver.findElements(WORKING)).length > 0 ? shown : undefined;
    });
    expect(await reply.findElements(By.css('table'))).toHaveLength(0);
    await driver.wait(async () => (await driver.findElements(WORKING)).length === 0, 20_000);
    expect(await reply.findElements(By.css('table'))).toHaveLength(1);
    await assistantControls({ stepDelayMs: 0 });
  });

  test('approving a proposed contact adds it on the service', async () => {
    const driver = shell.driver!;
    expect(await contacts(token)).not.toContain('Maya Chen');
    await send(driver, 'add contact Maya Chen +1 415 555 0142');
    const region = await driver.wait(until.elementLocated(PROPOSALS), 15_000);
    expect(await region.getText()).toContain('Add this contact?');
    await clickWhenReady(driver, By.xpath("//section[@aria-label='Proposed actions']//button[normalize-space()='Add contact']"));
    await driver.wait(async () => (await region.getText()).includes('Contact added'), 15_000);
    expect(await contacts(token)).toContain('Maya Chen');
  });
});
