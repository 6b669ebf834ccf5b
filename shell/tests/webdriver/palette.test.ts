// The command palette and dictation inside the real window: Ctrl+K opens the palette, Escape
// gives the focus back, typing filters, the arrows move the highlight and Enter chooses; the
// voice button records from the web view's (mock) microphone until it is stopped, and the
// recording goes out for transcription.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, Key, until, type WebDriver } from 'selenium-webdriver';
import { APP, ShellHarness, clickWhenReady, signInThroughForm, verifiedAccount, waitFor } from './harness';

const PASSWORD = 'correct horse 5';
const PALETTE = By.css('dialog[aria-label="Command palette"]');
const MESSAGE = By.css('textarea[aria-label="Message"]');
const OPTIONS = By.css('dialog[aria-label="Command palette"] [role="option"]');

async function activeLabel(driver: WebDriver): Promise<string> {
  return (await driver.executeScript('return document.activeElement?.getAttribute("aria-label") ?? ""')) as string;
}

describe('the palette and dictation inside the shell', () => {
  const shell = new ShellHarness();

  beforeAll(async () => {
    await shell.startBackend();
    await shell.start();
    const driver = shell.driver!;
    await signInThroughForm(driver, await verifiedAccount('palette', PASSWORD), PASSWORD);
    const name = await driver.wait(until.elementLocated(By.css('input[placeholder="What should we call your agent?"]')), 10_000);
    await driver.wait(until.elementIsVisible(name), 10_000);
    await name.sendKeys('Reception');
    await driver.findElement(By.xpath("//dialog//button[@type='submit'][normalize-space()='Create agent']")).click();
    await driver.wait(until.elementLocated(MESSAGE), 10_000);
  });
  afterAll(async () => {
    await shell.close();
  });

  test('Ctrl+K opens the palette, Escape gives the focus back, the arrows and Enter choose', async () => {
    const driver = shell.driver!;
    const message = await driver.wait(until.elementLocated(MESSAGE), 10_000);
    await driver.wait(async () => (await driver.findElements(By.css('dialog[open]'))).length === 0, 10_000);
    await message.click();
    await message.sendKeys(Key.chord(Key.CONTROL, 'k'));
    await driver.wait(until.elementLocated(PALETTE), 10_000);
    await waitFor('the palette to take the focus', async () =>
      (await activeLabel(driver)).startsWith('Search agents') ? true : undefined
    );
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await driver.wait(async () => (await driver.findElements(PALETTE)).length === 0, 10_000);
    expect(await activeLabel(driver)).toBe('Message');

    // Typing filters; the arrows move the highlight (the combobox names it), Enter chooses it.
    await message.sendKeys(Key.chord(Key.CONTROL, 'k'));
    await driver.wait(until.elementLocated(PALETTE), 10_000);
    const field = await driver.switchTo().activeElement();
    await field.sendKeys('data');
    const offered = await waitFor('the settings tab and the export to be offered', async () => {
      const found = await driver.findElements(OPTIONS);
      if (found.length < 2) return undefined;
      const [first, second] = await Promise.all(found.slice(0, 2).map((option) => option.getText()));
      return first.includes('Data controls') && second.includes('Export data') ? found : undefined;
    });
    // The combobox names the highlighted option, and that option alone is selected.
    const highlighted = (id: string) =>
      waitFor(`option ${id} to be highlighted`, async () => {
        const named = await field.getAttribute('aria-activedescendant');
        const selected = await driver.findElements(
          By.css('dialog[aria-label="Command palette"] [aria-selected="true"]')
        );
        const ids = await Promise.all(selected.map((option) => option.getAttribute('id')));
        return named === id && ids.length === 1 && ids[0] === id ? true : undefined;
      });
    const [firstId, secondId] = await Promise.all(offered.slice(0, 2).map((option) => option.getAttribute('id')));
    await highlighted(firstId);
    await field.sendKeys(Key.ARROW_DOWN);
    await highlighted(secondId);
    await field.sendKeys(Key.ARROW_UP);
    await highlighted(firstId);
    await field.sendKeys(Key.ENTER);
    await driver.wait(until.urlIs(`${APP}/app/settings?tab=data`), 10_000);
    await driver.wait(async () => (await driver.findElements(PALETTE)).length === 0, 10_000);
  });

  test('dictation records from the microphone until stopped and sends the recording', async () => {
    const driver = shell.driver!;
    await driver.get(`${APP}/app/assistants`);
    await clickWhenReady(driver, By.css('button[aria-label="Voice input"]'));
    await driver.wait(
      until.elementLocated(By.xpath("//*[@role='status'][normalize-space()='Listening. Recording stops after a pause.']")),
      15_000
    );
    // Two seconds of the mock microphone, then the button ends the recording.
    await driver.sleep(2000);
    await clickWhenReady(driver, By.css('button[aria-label="Stop recording"]'));
    // The recording leaves the status line once the service has answered, one way or the other.
    await waitFor('the dictation to end', async () => {
      const statuses = await driver.findElements(By.xpath("//*[@role='status'][contains(., 'Listening') or contains(., 'Transcribing')]"));
      return statuses.length === 0 ? true : undefined;
    }, 30_000);
    // The mock microphone's tone may be heard as words or as nothing, but the recording itself
    // is accepted: no failure is reported.
    const alerts = await driver.findElements(By.css('[role="alert"]'));
    const texts = await Promise.all(alerts.map((alert) => alert.getText()));
    expect(texts.filter((text) => text.trim() !== '')).toEqual([]);
  });
});
