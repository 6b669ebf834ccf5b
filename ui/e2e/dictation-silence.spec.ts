// Dictation with a microphone that hears nothing: the level monitor ends the recording after ten
// seconds, nothing is uploaded and nothing is said.
import { expect } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';
import { microphoneTest as test } from './microphone';

test.use({ spokenText: '' });

test('ten seconds of silence end the dictation without an upload or a message', async ({ page, backend }) => {
  test.setTimeout(45_000);
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
  const uploads: string[] = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/app/chat/transcribe') uploads.push(request.url());
  });

  await page.getByRole('button', { name: 'Voice input' }).click();
  const listening = page.getByRole('status').filter({ hasText: 'Listening. Recording stops after a pause.' });
  await expect(listening).toBeVisible();
  const started = Date.now();
  await expect(page.getByRole('button', { name: 'Voice input' })).toBeVisible({ timeout: 20_000 });
  expect(Date.now() - started).toBeGreaterThan(8_000);
  await expect(listening).toHaveCount(0);
  await page.waitForTimeout(500);
  expect(uploads).toEqual([]);
  await expect(page.getByRole('alert')).toHaveCount(0);
  await expect(page.getByRole('textbox', { name: 'Message' })).toHaveValue('');
});
