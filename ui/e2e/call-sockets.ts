// The sockets of a voice call, relayed from the address the interface was built with to the
// test's service.
import type { Page } from '@playwright/test';
import WebSocket from 'ws';
import { BUILT_SERVICE_URL } from './fixtures';
import type { Backend } from './servers';

/**
 * The page opens the call's sockets at the service address it was built with (that of the
 * connect answer); they are relayed to this test's service, as its requests are sent there.
 */
export async function routeCallSockets(page: Page, backend: Backend) {
  const built = BUILT_SERVICE_URL.replace(/^http/, 'ws');
  const served = backend.url.replace(/^http/, 'ws');
  await page.routeWebSocket(
    (url) => url.href.startsWith(built),
    (route) => {
      const server = new WebSocket(route.url().replace(built, served));
      const early: (string | Buffer)[] = [];
      server.on('open', () => early.splice(0).forEach((message) => server.send(message)));
      server.on('message', (data, binary) => route.send(binary ? (data as Buffer) : data.toString()));
      server.on('close', (code, reason) =>
        route.close({ code: code === 1005 ? 1000 : code, reason: reason.toString() })
      );
      server.on('error', () => route.close({ code: 1011, reason: 'service unreachable' }));
      route.onMessage((message) => {
        if (server.readyState === WebSocket.OPEN) server.send(message);
        else early.push(message);
      });
      route.onClose(() => server.close());
    }
  );
}
