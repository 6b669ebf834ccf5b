// A scripted stand-in for the service in unit tests: each request is recorded and answered by
// the first matching handler; a handler may hold its answer until the test releases it.

import type { RequestFn } from '#service/request.ts';

export interface SentRequest {
  path: string;
  init: RequestInit;
}

type Answer = Response | Error | (() => Response | Error);

export interface Held {
  release(answer: Response | Error): void;
}

export function json(body: unknown, status = 200, url = 'http://127.0.0.1:8731/'): Response {
  const response = new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
  Object.defineProperty(response, 'url', { value: url });
  return response;
}

export class FakeService {
  readonly sent: SentRequest[] = [];
  readonly #handlers: {
    match: (path: string) => boolean;
    answer: (sent: SentRequest) => Answer | Promise<Response | Error>;
  }[] = [];

  on(match: string | RegExp, answer: (sent: SentRequest) => Answer | Promise<Response | Error>): this {
    const test =
      typeof match === 'string' ? (path: string) => path.startsWith(match) : (path: string) => match.test(path);
    this.#handlers.unshift({ match: test, answer });
    return this;
  }

  /** The next matching request waits until the test releases it. */
  hold(match: string | RegExp): Held {
    let release: (answer: Response | Error) => void = () => {};
    const answer = new Promise<Response | Error>((done) => (release = done));
    let used = false;
    const handler = {
      match:
        typeof match === 'string'
          ? (path: string) => !used && path.startsWith(match)
          : (path: string) => !used && match.test(path),
      answer: () => ((used = true), answer)
    };
    this.#handlers.unshift(handler);
    return { release: (value) => release(value) };
  }

  paths(prefix = ''): string[] {
    return this.sent.map(({ path }) => path).filter((path) => path.startsWith(prefix));
  }

  readonly request: RequestFn = async (input, init = {}) => {
    const path = String(input);
    const sent = { path, init };
    this.sent.push(sent);
    const handler = this.#handlers.find(({ match }) => match(path));
    if (!handler) throw new TypeError(`no answer for ${path}`);
    let answer = await handler.answer(sent);
    if (typeof answer === 'function') answer = answer();
    if (init.signal?.aborted) throw new DOMException('aborted', 'AbortError');
    if (answer instanceof Error) throw answer;
    return answer;
  };
}
