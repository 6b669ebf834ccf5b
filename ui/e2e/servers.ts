// Servers the flows run against: the interface build served as a single-page app, and the local
// Quorbell service. Both listen on 127.0.0.1 on a port the system picks.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import type { AddressInfo } from 'node:net';
import sirv from 'sirv';

export const buildDir = resolve(process.env.QUORBELL_BUILD_DIR ?? join(import.meta.dirname, '..', '..', 'build'));
export const uiDir = join(buildDir, 'ui');
export const backendBinary = join(buildDir, 'backend', 'quorbell-backend');

export interface Running {
  url: string;
  stop(): Promise<void>;
}

/** Serves the built interface with the entry document as fallback for every route path. */
export async function serveInterface(): Promise<Running> {
  if (!existsSync(join(uiDir, 'index.html'))) throw new Error(`No interface build in ${uiDir}; run ./dev build`);
  const handler = sirv(uiDir, { single: true, dev: false, etag: false });
  const server: Server = createServer((req, res) => handler(req, res));
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    stop: () => new Promise<void>((done) => server.close(() => done()))
  };
}

export interface Backend extends Running {
  dataDir: string;
  process: ChildProcess;
}

/** Starts the local service with a fresh data folder and the development endpoints on;
 *  `extra` adds arguments (such as `--chaos SEED`). */
export async function startBackend(extra: string[] = []): Promise<Backend> {
  const dataDir = mkdtempSync(join(tmpdir(), 'quorbell-e2e-'));
  const child = spawn(
    backendBinary,
    ['--listen', '127.0.0.1:0', '--data', dataDir, '--dev', '--fast-password-hashing', ...extra],
    {
      stdio: ['ignore', 'pipe', 'inherit']
    }
  );
  const lines = createInterface({ input: child.stdout! });
  const url = await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error('the local service did not start in 10 s')), 10_000);
    child.once('exit', (code) => fail(new Error(`the local service exited with ${code}`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /listening on (http:\/\/\S+)/.exec(line);
      if (match) done(match[1]);
      else fail(new Error(`unexpected first line from the local service: ${line}`));
    });
  });
  lines.on('line', () => {});
  return {
    url,
    dataDir,
    process: child,
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((done) => child.once('exit', done));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    }
  };
}
