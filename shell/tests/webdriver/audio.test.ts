// Live-call audio in the real shell window: the microphone processor is served from the asset
// table as a script of its own and runs in the web view's audio worklet.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { APP, buildDir, ShellHarness, waitFor } from './harness';

function workletPath(): string {
  const dir = join(buildDir, 'ui', '_app', 'immutable', 'workers');
  const name = readdirSync(dir).find((file) => file.startsWith('phone-microphone.worklet') && file.endsWith('.js'));
  if (!name) throw new Error(`no microphone worklet in ${dir}`);
  return `/_app/immutable/workers/${name}`;
}

describe('live-call audio in the shell', () => {
  const shell = new ShellHarness();

  beforeAll(async () => {
    await shell.start();
  });
  afterAll(async () => {
    await shell.close();
  });

  test('the microphone worklet loads from the app scheme and posts 160-byte packets', async () => {
    const driver = shell.driver!;
    await driver.get(`${APP}/login`);
    // Started in the page and polled: each step is recorded, so a hang names its step.
    await driver.executeScript(
      `
      const path = arguments[0];
      const probe = (window.__audioProbe = { step: 'fetch' });
      (async () => {
        const served = await fetch(path);
        probe.type = served.headers.get('content-type');
        probe.step = 'context';
        // Rendered offline: a live context stays suspended until a user gesture starts it.
        const context = new OfflineAudioContext(1, 48000, 48000);
        probe.step = 'module';
        await context.audioWorklet.addModule(path);
        probe.step = 'node';
        const node = new AudioWorkletNode(context, 'quorbell-phone-microphone', { numberOfInputs: 1, numberOfOutputs: 0 });
        const tone = new OscillatorNode(context, { frequency: 440 });
        tone.connect(node);
        tone.start();
        probe.step = 'render';
        let packets = 0;
        node.port.onmessage = (event) => {
          const packet = event.data;
          packets += 1;
          probe.result = { type: probe.type, bytes: packet.length, kind: packet.constructor.name, varied: new Set(packet).size > 4, packets };
        };
        await context.startRendering();
        probe.step = 'rendered';
      })().catch((error) => (probe.error = probe.step + ': ' + String(error)));`,
      workletPath()
    );
    const result = await waitFor('a microphone packet', async () => {
      const probe = (await driver.executeScript('return window.__audioProbe')) as { step: string; error?: string; result?: unknown };
      if (probe.error) return { error: probe.error };
      // One second at 8000 Hz is 50 packets; the last may still be on its way.
      return probe.step === 'rendered' && probe.result && (probe.result as { packets: number }).packets >= 49 ? probe.result : undefined;
    }).catch(async (error) => ({ error: String(error), probe: await driver.executeScript('return window.__audioProbe') }));
    expect(result).toMatchObject({ type: 'text/javascript; charset=utf-8', bytes: 160, kind: 'Uint8Array', varied: true });
  });
});
