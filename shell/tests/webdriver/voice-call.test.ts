// A voice call with an agent inside the real window: the web view has no WebRTC, so the call
// runs over the turn-based transport, recording WebKit's mock microphone (audio/mp4) to the
// speech-recognition socket, and the dialog shows that the agent listens.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { By, until } from 'selenium-webdriver';
import { ShellHarness, clickWhenReady, signInThroughForm, verifiedAccount, waitFor } from './harness';

const PASSWORD = 'correct horse 3';

describe('a voice call inside the shell', () => {
  const shell = new ShellHarness();

  beforeAll(async () => {
    await shell.startBackend();
    await shell.start();
    const driver = shell.driver!;
    await signInThroughForm(driver, await verifiedAccount('voice-call', PASSWORD), PASSWORD);
    const name = await driver.wait(until.elementLocated(By.css('input[placeholder="What should we call your agent?"]')), 10_000);
    await driver.wait(until.elementIsVisible(name), 10_000);
    await name.sendKeys('Reception');
    await driver.findElement(By.xpath("//dialog//button[@type='submit'][normalize-space()='Create agent']")).click();
  });
  afterAll(async () => {
    await shell.close();
  });

  test('an in-app call connects over the turn-based transport and listens', async () => {
    const driver = shell.driver!;
    // What the page asks of the service and which sockets it opens, kept in the page.
    await driver.executeScript(`
      const seen = (window.__callProbe = { transports: [], sockets: [], chunks: 0, types: [] });
      const fetch = window.fetch;
      window.fetch = async (...args) => {
        const answer = await fetch(...args);
        const body = args[1] && typeof args[1].body === 'string' ? args[1].body : '';
        if (String(args[0]).endsWith('/app/call') && body.includes('"connect"'))
          answer.clone().json().then((json) => seen.transports.push(json.transport));
        return answer;
      };
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        if (data instanceof Blob) { seen.chunks += 1; seen.types.push(data.type); }
        return send.call(this, data);
      };
      const Socket = window.WebSocket;
      window.WebSocket = function (url, protocols) {
        seen.sockets.push(new URL(url).pathname);
        return new Socket(url, protocols);
      };
      window.WebSocket.prototype = Socket.prototype;
      Object.assign(window.WebSocket, { OPEN: 1, CLOSED: 3, CONNECTING: 0, CLOSING: 2 });
      seen.webrtc = typeof RTCPeerConnection;`);
    await clickWhenReady(driver, By.css('button[aria-label="Call options"]'));
    await clickWhenReady(driver, By.xpath("//*[@role='menuitem'][normalize-space()='In-app call']"));
    const dialog = await driver.wait(until.elementLocated(By.xpath("//dialog[.//h2[normalize-space()='In-app call']]")), 10_000);
    const status = await dialog.findElement(By.css('[role="status"]'));
    await waitFor('the call to listen', async () => ((await status.getText()) === 'Listening' ? true : undefined), 20_000).catch(
      async (error) => {
        throw new Error(`${String(error)}; the dialog said: ${await dialog.getText()}`);
      }
    );
    const probe = await waitFor('recorded chunks on the speech socket', async () => {
      const seen = (await driver.executeScript('return window.__callProbe')) as {
        transports: string[];
        sockets: string[];
        chunks: number;
        types: string[];
        webrtc: string;
      };
      return seen.chunks >= 5 ? seen : undefined;
    });
    expect(probe.webrtc).toBe('undefined');
    expect(probe.transports).toEqual(['turn-based']);
    expect(probe.sockets).toEqual(['/api/call-listen']);
    expect(probe.types.every((type) => type.startsWith('audio/mp4'))).toBe(true);
    await clickWhenReady(driver, By.xpath("//dialog//button[normalize-space()='End call']"));
    await driver.wait(async () => (await driver.findElements(By.xpath("//dialog[.//h2[normalize-space()='In-app call']]"))).length === 0, 10_000);
  });
});
