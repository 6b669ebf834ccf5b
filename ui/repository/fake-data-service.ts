// A stand-in for the service's `/app/data/{key}` endpoints, for unit tests. It keeps versioned
// documents and answers like the service (a PUT on an outdated version gets 409), records every
// request, can hold answers back until the test lets them go (the service has already handled
// the request by then, as when the network is slow), and can be told how to answer the next
// request of a key instead.

import type { RequestFn, RequestInput } from '#service/request.ts';
import type { StoredDocument } from './repository';

export interface LoggedRequest {
  method: string;
  key: string;
  /** The parsed JSON body of a PUT. */
  body?: { value: unknown; version: number };
}

/** What to answer instead of the simulated document store: a status and a body (text is sent as is). */
export interface Answer {
  status: number;
  body?: unknown;
}

export interface FakeDataService {
  readonly request: RequestFn;
  readonly log: LoggedRequest[];
  /** The service's documents; tests change them to play another window. */
  readonly docs: Record<string, StoredDocument>;
  /** The next request of `key` gets this answer (or rejects, for an Error). */
  answerNext(key: string, answer: Answer | Error): void;
  /** Answers to the requests that `which` picks (all by default) wait until the returned function is called. */
  hold(which?: (request: LoggedRequest) => boolean): () => void;
  /** The largest number of requests of one key that were in progress at the same time. */
  maxConcurrent(key: string): number;
  puts(key?: string): LoggedRequest[];
}

export function fakeDataService(docs: Record<string, StoredDocument> = {}): FakeDataService {
  const log: LoggedRequest[] = [];
  const answers = new Map<string, (Answer | Error)[]>();
  const inProgress = new Map<string, number>();
  const maxima = new Map<string, number>();
  const gates: { which: (request: LoggedRequest) => boolean; open: Promise<void> }[] = [];

  function simulate(method: string, key: string, body: LoggedRequest['body']): Answer {
    const doc = docs[key] ?? { value: null, version: 0 };
    if (method === 'GET') return { status: 200, body: doc };
    if (body === undefined || body.version !== doc.version) {
      return {
        status: 409,
        body: { code: 'VERSION_CONFLICT', message: 'Data changed in another tab. Reload before saving.' }
      };
    }
    docs[key] = { value: body.value, version: doc.version + 1 };
    return { status: 200, body: { version: doc.version + 1 } };
  }

  const request: RequestFn = async (input: RequestInput, init: RequestInit = {}) => {
    const path = typeof input === 'string' ? input : String(input);
    const key = decodeURIComponent(path.replace(/^\/app\/data\//, ''));
    const method = init.method ?? 'GET';
    const entry: LoggedRequest = { method, key };
    if (typeof init.body === 'string') entry.body = JSON.parse(init.body);
    log.push(entry);

    const running = (inProgress.get(key) ?? 0) + 1;
    inProgress.set(key, running);
    maxima.set(key, Math.max(maxima.get(key) ?? 0, running));
    try {
      const answer = answers.get(key)?.shift() ?? simulate(method, key, entry.body);
      await Promise.all(gates.filter((gate) => gate.which(entry)).map((gate) => gate.open));
      // Let other work run between sending and answering, as the network would.
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (answer instanceof Error) throw answer;
      const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body ?? {});
      return new Response(text, { status: answer.status });
    } finally {
      inProgress.set(key, (inProgress.get(key) ?? 1) - 1);
    }
  };

  return {
    request,
    log,
    docs,
    answerNext(key, answer) {
      answers.set(key, [...(answers.get(key) ?? []), answer]);
    },
    hold(which = () => true) {
      let release!: () => void;
      const gate = { which, open: new Promise<void>((resolve) => (release = resolve)) };
      gates.push(gate);
      return () => {
        gates.splice(gates.indexOf(gate), 1);
        release();
      };
    },
    maxConcurrent: (key) => maxima.get(key) ?? 0,
    puts: (key) => log.filter((entry) => entry.method === 'PUT' && (key === undefined || entry.key === key))
  };
}
