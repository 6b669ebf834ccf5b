// Agents inside the real window: the first sign-in creates an agent, its name is edited in the
// agent editor, and after a reload the saved name is what the workspace shows.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, until } from 'selenium-webdriver';
import { SERVICE, ShellHarness, signInThroughForm, verifiedAccount, waitFor } from './harness';

const PASSWORD = 'correct horse 2';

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
    await signInThroughForm(driver, await verifiedAccount('agents', PASSWORD), PASSWORD);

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
