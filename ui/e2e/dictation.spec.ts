// Dictation against the local service, with Chromium's fake microphone speaking a sentence: the
// recording ends by itself at the pause after the sentence, the service transcribes it, and the
// text joins what was typed meanwhile.
import { AxeBuilder } from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import { expect } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';
import { microphoneTest as test, wordsOf } from './microphone';

const message = (page: Page) => page.getByRole('textbox', { name: 'Message' });

test.describe('dictation', () => {
  test('a spoken sentence is transcribed into the composer', async ({ page, backend, spokenAudio }) => {
    test.setTimeout(60_000);
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await createFirstAgent(page, 'Reception');

    const uploads: string[] = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/app/chat/transcribe') uploads.push(request.headers()['content-type']);
    });

    // From the keyboard: the voice button is reached and pressed like any other.
    const voice = page.getByRole('button', { name: 'Voice input' });
    await voice.focus();
    await page.keyboard.press('Enter');
    await expect(
      page.getByRole('status').filter({ hasText: 'Listening. Recording stops after a pause.' })
    ).toBeVisible();
    await expect(page.getByRole('button', { name: 'Stop recording' })).toBeFocused();
    const { violations } = await new AxeBuilder({ page }).include('form.composer').analyze();
    expect(violations.map(({ id }) => id)).toEqual([]);

    // Typed while recording: the button still stops the recording, and the text stays first.
    await message(page).fill('Note:');
    await expect(page.getByRole('button', { name: 'Stop recording' })).toBeVisible();

    // The pause after the sentence ends the recording; the text arrives and takes the focus.
    await expect(message(page)).not.toHaveValue('Note:', { timeout: 30_000 });
    await expect(message(page)).toBeFocused();
    const value = await message(page).inputValue();
    expect(value.startsWith('Note: ')).toBe(true);
    const heard = wordsOf(value.slice('Note: '.length));
    const said = wordsOf(spokenAudio.text);
    const found = said.filter((word) => heard.includes(word));
    expect(found.length, `heard "${heard.join(' ')}" for "${said.join(' ')}"`).toBeGreaterThanOrEqual(
      Math.ceil(said.length * 0.8)
    );
    expect(uploads).toHaveLength(1);
    expect(uploads[0]).toMatch(/^audio\/(webm|mp4)/);
    await expect(page.getByRole('button', { name: 'Send message' })).toBeEnabled();
    await expect(page.getByRole('alert')).toHaveCount(0);
  });
});
