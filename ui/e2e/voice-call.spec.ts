// Voice calls with an agent against the local service: the simulation checks and the outbound
// form; with Chromium's fake microphone speaking a question, a simulated inbound call that
// answers it from knowledge saved on the Knowledge page; and the managed transport against the
// service's scripted managed voice service.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { routeCallSockets } from './call-sockets';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';
import { speakToWave, type SpokenAudio } from './microphone';
import type { Backend } from './servers';

const CALLER_SENTENCE = 'Where can customers park?';

const nav = (page: Page, section: string) =>
  page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: section, exact: true }).click();

async function callOption(page: Page, option: string) {
  await page.getByRole('button', { name: 'Call options' }).click();
  await page.getByRole('menuitem', { name: option }).click();
}

async function openWorkspace(page: Page, backend: Backend) {
  await routeCallSockets(page, backend);
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Front desk');
}

/** A note on the Knowledge page, allowed on calls. */
async function saveParkingNote(page: Page) {
  await nav(page, 'Knowledge');
  await page.getByRole('textbox', { name: 'Context title' }).fill('Parking');
  await page.getByRole('textbox', { name: 'Text context' }).fill('Customers park behind the bakery on Elm Street.');
  await page.getByRole('checkbox', { name: 'Allow the assistant to use this knowledge on calls' }).check();
  await page.getByRole('button', { name: 'Save knowledge' }).click();
  await expect(page.getByRole('heading', { name: 'Parking' })).toBeVisible();
  await nav(page, 'Assistants');
}

test('a simulation without knowledge callers may use asks for knowledge first; outbound asks its purpose', async ({
  page,
  backend
}) => {
  await openWorkspace(page, backend);
  const knowledgeFirst = page.getByRole('dialog', { name: 'Create knowledge first' });
  for (const option of ['Simulate inbound call', 'Simulate outbound call']) {
    await callOption(page, option);
    await expect(knowledgeFirst).toBeVisible();
    await expect(
      knowledgeFirst.getByText('Add knowledge for this assistant before simulating a call.', { exact: false })
    ).toBeVisible();
    await knowledgeFirst.getByRole('button', { name: 'Cancel' }).click();
    await expect(knowledgeFirst).toHaveCount(0);
  }
  await expect(page.getByRole('dialog', { name: /call/ })).toHaveCount(0);

  await saveParkingNote(page);
  await callOption(page, 'Simulate outbound call');
  const form = page.getByRole('dialog', { name: 'Simulate outbound call' });
  const purpose = form.getByRole('textbox', { name: 'What should Front desk do on this call?' });
  await expect(purpose).toBeFocused();
  const start = form.getByRole('button', { name: 'Start simulated outbound call' });
  await expect(start).toBeDisabled();
  await purpose.fill('   ');
  await expect(start).toBeDisabled();
  await form.getByRole('button', { name: 'Cancel' }).click();
  await expect(form).toHaveCount(0);
});

const callTest = test.extend<object, { spokenAudio: SpokenAudio }>({
  spokenAudio: [
    async ({}, use) => {
      const folder = mkdtempSync(join(tmpdir(), 'quorbell-caller-'));
      const path = join(folder, 'caller.wav');
      speakToWave(CALLER_SENTENCE, path);
      await use({ path, text: CALLER_SENTENCE });
      rmSync(folder, { recursive: true, force: true });
    },
    { scope: 'worker' }
  ],
  launchOptions: [
    async ({ launchOptions, spokenAudio }, use) => {
      await use({
        ...launchOptions,
        args: [
          ...(launchOptions.args ?? []),
          '--use-fake-ui-for-media-stream',
          '--use-fake-device-for-media-stream',
          `--use-file-for-fake-audio-capture=${spokenAudio.path}`,
          '--autoplay-policy=no-user-gesture-required'
        ]
      });
    },
    { scope: 'worker' }
  ]
});

callTest(
  'a simulated inbound call greets, answers the spoken question from the Knowledge page and ends',
  async ({ page, backend }) => {
    callTest.setTimeout(90_000);
    const spoken: string[] = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname !== '/app/call') return;
      const body = request.postDataJSON() as { action: string; text?: string };
      if (body.action === 'speak') spoken.push(body.text ?? '');
    });
    await openWorkspace(page, backend);
    await saveParkingNote(page);

    await callOption(page, 'Simulate inbound call');
    const call = page.getByRole('dialog', { name: 'Simulated inbound call' });
    await expect(call).toBeVisible();
    // The agent opens the call as the business, and the duration runs.
    await expect(call).toContainText('Thanks for calling', { timeout: 20_000 });
    await expect(call.getByRole('button', { name: 'Mute microphone' })).toBeVisible();
    await expect(call.getByLabel('Call duration')).not.toHaveText('00:00', { timeout: 5000 });

    // The caller's question is heard and answered from the note, in speech.
    await expect(call).toContainText('Elm Street', { timeout: 45_000 });
    await expect.poll(() => spoken.some((text) => text.includes('Elm Street')), { timeout: 10_000 }).toBe(true);
    expect(spoken.some((text) => text.includes('Thanks for calling'))).toBe(true);
    await expect(call.getByRole('alert')).toHaveCount(0);

    // Ending the call closes the dialog; nothing more is asked of the service.
    await call.getByRole('button', { name: 'End call' }).click();
    await expect(call).toHaveCount(0);
    const asked = spoken.length;
    await page.waitForTimeout(1000);
    expect(spoken).toHaveLength(asked);
  }
);

// The managed transport needs WebRTC, which Chromium has and the desktop web view has not: the
// local service's scripted managed voice service (a development control) stands in for it.
const managedTest = test.extend<object, { fakeMicrophone: boolean }>({
  fakeMicrophone: [true, { scope: 'worker' }],
  launchOptions: [
    async ({ launchOptions, fakeMicrophone }, use) => {
      const args = fakeMicrophone ? ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'] : [];
      await use({ ...launchOptions, args: [...(launchOptions.args ?? []), ...args] });
    },
    { scope: 'worker' }
  ]
});

async function scriptManagedCalls(backend: Backend, policy: 'all' | 'relay') {
  const answer = await fetch(`${backend.url}/dev/managed-call`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ on: true, policy })
  });
  expect(answer.ok).toBe(true);
}

async function scriptReceived(backend: Backend): Promise<string[]> {
  return ((await (await fetch(`${backend.url}/dev/managed-call`)).json()) as { received: string[] }).received;
}

managedTest(
  'the managed transport offers over the signalling socket and follows the voice service',
  async ({ page, backend }) => {
    await scriptManagedCalls(backend, 'all');
    await openWorkspace(page, backend);
    await callOption(page, 'In-app call');
    const call = page.getByRole('dialog', { name: 'In-app call' });
    // The caller's words may be replaced by the answer before a check sees them; the answer
    // comes only once the voice service has heard them.
    await expect(call).toContainText('We open at nine, in this local scripted call.', { timeout: 20_000 });
    await expect(call).not.toContainText('STALE');
    await expect(call.getByRole('status')).toHaveText('Listening');
    await expect(call.getByRole('alert')).toHaveCount(0);
    expect(await scriptReceived(backend)).toContain('webrtc.offer');
    await call.getByRole('button', { name: 'End call' }).click();
    await expect(call).toHaveCount(0);
  }
);

managedTest('with the relay policy and no relay the call rebuilds once and gives up', async ({ page, backend }) => {
  await scriptManagedCalls(backend, 'relay');
  await openWorkspace(page, backend);
  await callOption(page, 'In-app call');
  const call = page.getByRole('dialog', { name: 'In-app call' });
  await expect(call.getByRole('alert')).toHaveText('The call could not reach the Telnyx audio relay.', {
    timeout: 15_000
  });
  await expect(call.getByRole('status')).toHaveText('Call ended');
  expect(await scriptReceived(backend)).not.toContain('webrtc.offer');
  await call.getByRole('button', { name: 'Back to conversation' }).click();
  await expect(call).toHaveCount(0);
});
