import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeDataService, type Answer, type FakeDataService } from './fake-data-service';
import { PLAN_LIMIT_EVENT, type PlanLimitDetail } from './plan-limit';
import {
  CONFLICT_MESSAGE,
  createRepository,
  READ_FAILED_MESSAGE,
  REFRESH_FAILED_MESSAGE,
  RepositoryError,
  SAVE_FAILED_MESSAGE,
  type Dashboard,
  type Repository
} from './repository';

const CONTACTS = [{ id: 'c1', name: 'Ada' }];

function setup(dashboard: Dashboard = {}): { service: FakeDataService; repo: Repository } {
  const service = fakeDataService(structuredClone(dashboard) as Record<string, { value: unknown; version: number }>);
  return { service, repo: createRepository(dashboard, service.request) };
}

const anything = (value: unknown): unknown => value;

/** Lets queued promise callbacks and zero-delay timers run. */
const settle = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 5));

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a rejection');
}

/** The details of the plan-limit events raised during each test of the calling block. */
function planLimitEvents(): PlanLimitDetail[] {
  const seen: PlanLimitDetail[] = [];
  const listener = (event: Event) => void seen.push((event as CustomEvent<PlanLimitDetail>).detail);
  beforeEach(() => {
    seen.length = 0;
    window.addEventListener(PLAN_LIMIT_EVENT, listener);
  });
  afterEach(() => window.removeEventListener(PLAN_LIMIT_EVENT, listener));
  return seen;
}

describe('reading', () => {
  it('hands the validator a copy and returns its result; the stored document stays as it was', () => {
    const { repo } = setup({ contacts: { value: CONTACTS, version: 3 } });
    const validator = vi.fn((value: unknown) => value as typeof CONTACTS);

    const first = repo.read('contacts', validator)!;
    first[0].name = 'changed';
    first.push({ id: 'c2', name: 'Bob' });

    expect(repo.read('contacts', validator)).toEqual(CONTACTS);
    expect(repo.snapshot().contacts).toEqual({ value: CONTACTS, version: 3 });
  });

  it('answers null for a missing document without asking the validator', () => {
    const { repo } = setup({ contacts: { value: null, version: 0 } });
    const validator = vi.fn(anything);
    expect(repo.read('contacts', validator)).toBeNull();
    expect(repo.read('memories', validator)).toBeNull();
    expect(validator).not.toHaveBeenCalled();
  });

  it('fails with the read error when the validator refuses the document', () => {
    const { repo } = setup({ contacts: { value: CONTACTS, version: 3 } });
    expect(() => repo.read('contacts', () => null)).toThrow(new RepositoryError(READ_FAILED_MESSAGE));
  });

  it('gives snapshots that callers cannot change', () => {
    const { repo } = setup({ workspace: { value: { agents: [] }, version: 7 } });
    const snapshot = repo.snapshot();
    (snapshot.workspace.value as { agents: unknown[] }).agents.push('x');
    expect(repo.snapshot()).toEqual({
      workspace: { value: { agents: [] }, version: 7 },
      product: { value: null, version: 0 },
      contacts: { value: null, version: 0 },
      recurring: { value: null, version: 0 },
      memories: { value: null, version: 0 }
    });
  });
});

describe('writing', () => {
  it('sends nothing when the value equals the stored one', async () => {
    const { service, repo } = setup({ contacts: { value: CONTACTS, version: 3 } });
    await repo.write('contacts', structuredClone(CONTACTS));
    expect(service.log).toEqual([]);
  });

  it('sends the value as it was when write was called, with the stored version', async () => {
    const { service, repo } = setup({ contacts: { value: [], version: 3 } });
    const list = [{ id: 'c1', name: 'Ada' }];
    const saved = repo.write('contacts', list);
    list[0].name = 'changed later';
    await saved;

    expect(service.puts()).toEqual([
      { method: 'PUT', key: 'contacts', body: { value: [{ id: 'c1', name: 'Ada' }], version: 3 } }
    ]);
    expect(repo.snapshot().contacts).toEqual({ value: [{ id: 'c1', name: 'Ada' }], version: 4 });
  });

  it('runs two quick writes of one key one after the other, the second on the version the first returned', async () => {
    const { service, repo } = setup({ contacts: { value: [], version: 3 } });
    await Promise.all([repo.write('contacts', ['a']), repo.write('contacts', ['a', 'b'])]);

    expect(service.puts().map((put) => put.body)).toEqual([
      { value: ['a'], version: 3 },
      { value: ['a', 'b'], version: 4 }
    ]);
    expect(service.maxConcurrent('contacts')).toBe(1);
    expect(repo.snapshot().contacts.version).toBe(5);
  });

  it('runs the next queued write even when the one before it failed', async () => {
    const { service, repo } = setup({ contacts: { value: [], version: 3 } });
    service.answerNext('contacts', { status: 500, body: {} });
    const results = await Promise.allSettled([repo.write('contacts', ['a']), repo.write('contacts', ['b'])]);

    expect(results.map((result) => result.status)).toEqual(['rejected', 'fulfilled']);
    expect(service.puts().map((put) => put.body?.version)).toEqual([3, 3]);
  });

  it('runs writes of different keys side by side', async () => {
    const { service, repo } = setup();
    const release = service.hold();
    const both = Promise.all([repo.write('contacts', ['a']), repo.write('recurring', ['b'])]);
    await settle();
    expect(service.puts().map((put) => put.key)).toEqual(['contacts', 'recurring']);
    release();
    await both;
  });

  describe.each<[string, Answer, string, { conflicted?: boolean; feature?: string }]>([
    [
      'a version conflict',
      { status: 409, body: { code: 'VERSION_CONFLICT', message: 'Someone else saved first.' } },
      'Someone else saved first.',
      { conflicted: true }
    ],
    ['a version conflict without a message', { status: 409, body: {} }, SAVE_FAILED_MESSAGE, { conflicted: true }],
    [
      'a plan limit',
      {
        status: 403,
        body: {
          code: 'PLAN_LIMIT_EXCEEDED',
          feature: 'Gmail connection',
          message: 'Your Free plan does not include the Gmail connection.'
        }
      },
      'Your Free plan does not include the Gmail connection.',
      { feature: 'Gmail connection' }
    ],
    [
      'a refusal with a message',
      { status: 400, body: { message: 'The contact list could not be saved.' } },
      'The contact list could not be saved.',
      {}
    ],
    ['a refusal with an empty message', { status: 500, body: { message: '' } }, SAVE_FAILED_MESSAGE, {}],
    ['a body that is not JSON', { status: 502, body: '<html>Bad gateway</html>' }, SAVE_FAILED_MESSAGE, {}],
    ['a success without a version', { status: 200, body: {} }, SAVE_FAILED_MESSAGE, {}]
  ])('answered with %s', (_, answer, message, { conflicted = false, feature }) => {
    const events = planLimitEvents();

    it(`fails with “${message}” and keeps the stored document`, async () => {
      const { service, repo } = setup({ contacts: { value: [], version: 3 }, recurring: { value: [], version: 1 } });
      service.answerNext('contacts', answer);

      const error = await rejection(repo.write('contacts', ['a']));
      expect(error).toBeInstanceOf(RepositoryError);
      expect((error as Error).message).toBe(message);
      expect(repo.snapshot().contacts).toEqual({ value: [], version: 3 });
      expect(events).toEqual(feature === undefined ? [] : [{ feature }]);
    });

    it(
      conflicted ? 'marks only that key conflicted, for good' : 'lets a retry send the same base version',
      async () => {
        const { service, repo } = setup({ contacts: { value: [], version: 3 }, recurring: { value: [], version: 1 } });
        service.answerNext('contacts', answer);
        await rejection(repo.write('contacts', ['a']));

        const retry = repo.write('contacts', ['a']);
        if (!conflicted) {
          await retry;
          expect(service.puts('contacts').map((put) => put.body?.version)).toEqual([3, 3]);
          return;
        }
        expect(await rejection(retry)).toEqual(new RepositoryError(CONFLICT_MESSAGE));
        expect(await rejection(repo.refresh('contacts'))).toEqual(new RepositoryError(CONFLICT_MESSAGE));
        await repo.write('recurring', ['still writable']);
        expect(service.log.map(({ method, key }) => `${method} ${key}`)).toEqual(['PUT contacts', 'PUT recurring']);
      }
    );
  });

  it.each<[string, boolean, (Answer | Error)[]]>([
    ['a network failure of a write that was saved', true, [new TypeError('Load failed')]],
    ['a cut answer of a write that was saved', true, [{ status: 200, body: '{"vers' }]],
    ['a network failure of a write that was not saved', false, [new TypeError('Load failed')]],
    // The check right after the failure fails too: the next write checks first.
    ['a lost answer and a failed check', true, [new TypeError('Load failed'), { status: 500, body: '<html>' }]]
  ])('after %s, the next write is based on what the service holds', async (_, saved, answers) => {
    const { service, repo } = setup({ contacts: { value: [], version: 3 } });
    // The service stored the write (its members in another order) before the answer was lost.
    if (saved) service.docs.contacts = { value: [{ name: 'Ada', id: 'c1' }], version: 4 };
    for (const answer of answers) service.answerNext('contacts', answer);
    await rejection(repo.write('contacts', CONTACTS));
    const checked = answers.length === 1;
    expect(repo.snapshot().contacts).toEqual(
      saved && checked ? { value: CONTACTS, version: 4 } : { value: [], version: 3 }
    );

    await repo.write('contacts', [...CONTACTS, { id: 'c2', name: 'Grace' }]);
    expect(service.puts().at(-1)?.body?.version).toBe(saved ? 4 : 3);
    expect(service.docs.contacts.version).toBe(saved ? 5 : 4);
  });

  it('passes a network failure through unchanged', async () => {
    const { service, repo } = setup();
    const failure = new TypeError('Load failed');
    service.answerNext('contacts', failure);
    expect(await rejection(repo.write('contacts', ['a']))).toBe(failure);
  });

  it.each([
    ['newer', 8, { value: ['kept task'], version: 8 }],
    ['older than the stored one', 4, { value: ['t1', 't2'], version: 5 }]
  ])('takes a %s side-effect document from the write answer without a GET', async (_, version, expected) => {
    const { service, repo } = setup({
      workspace: { value: { agents: ['a1', 'a2'] }, version: 2 },
      recurring: { value: ['t1', 't2'], version: 5 }
    });
    service.answerNext('workspace', {
      status: 200,
      body: { version: 3, recurring: { value: ['kept task'], version }, memories: { value: [], version: 'x' } }
    });

    await repo.write('workspace', { agents: ['a1'] });

    expect(repo.snapshot().recurring).toEqual(expected);
    expect(repo.snapshot().memories).toEqual({ value: null, version: 0 });
    expect(service.log.map(({ method, key }) => `${method} ${key}`)).toEqual(['PUT workspace']);
  });
});

describe('refreshing', () => {
  it('takes what another window saved, and the next write is based on it', async () => {
    const { service, repo } = setup({ contacts: { value: [], version: 3 } });
    service.docs.contacts = { value: ['from elsewhere'], version: 9 };

    await repo.refresh('contacts');
    expect(repo.read('contacts', anything)).toEqual(['from elsewhere']);
    await repo.write('contacts', ['mine']);
    expect(service.puts()[0].body).toEqual({ value: ['mine'], version: 9 });
  });

  it('waits for the pending write first, and fails when that write fails', async () => {
    const { service, repo } = setup({ contacts: { value: [], version: 3 } });
    service.answerNext('contacts', { status: 500, body: { message: 'Disk full.' } });
    const write = repo.write('contacts', ['a']);
    const refresh = repo.refresh('contacts');

    expect(await rejection(refresh)).toEqual(new RepositoryError('Disk full.'));
    await rejection(write);
    expect(service.log.map((entry) => entry.method)).toEqual(['PUT']);
  });

  it.each<[string, Answer]>([
    ['an error status', { status: 500, body: { message: 'Not this one.' } }],
    ['an answer without a version', { status: 200, body: { value: [] } }]
  ])('fails with the refresh error on %s and keeps the stored document', async (_, answer) => {
    const { service, repo } = setup({ contacts: { value: ['kept'], version: 3 } });
    service.answerNext('contacts', answer);
    expect(await rejection(repo.refresh('contacts'))).toEqual(new RepositoryError(REFRESH_FAILED_MESSAGE));
    expect(repo.snapshot().contacts).toEqual({ value: ['kept'], version: 3 });
  });

  it('does not overwrite a write that started while it was loading', async () => {
    const { service, repo } = setup({ contacts: { value: [], version: 3 } });
    const releaseGet = service.hold((request) => request.method === 'GET');
    const refresh = repo.refresh('contacts');
    await settle();
    await repo.write('contacts', ['newer']);
    // The GET was answered before the PUT arrived; its answer only comes in now.
    releaseGet();
    await refresh;

    expect(service.log.map((entry) => entry.method)).toEqual(['GET', 'PUT']);
    expect(repo.snapshot().contacts).toEqual({ value: ['newer'], version: 4 });
  });
});

describe('flushing', () => {
  it('runs the hooks together, then waits for every pending write', async () => {
    const { service, repo } = setup();
    const order: string[] = [];
    let releaseFirst!: () => void;
    repo.onFlush(async () => {
      order.push('first hook started');
      await new Promise<void>((resolve) => (releaseFirst = resolve));
    });
    repo.onFlush(async () => {
      order.push('second hook started');
      releaseFirst();
      await repo.write('contacts', ['from hook']);
    });
    const unregister = repo.onFlush(async () => void order.push('removed hook'));
    unregister();
    const pendingWrite = repo.write('recurring', ['r']).then(() => void order.push('write finished'));

    await repo.flush().then(() => void order.push('flushed'));

    expect(order).toEqual(['first hook started', 'second hook started', 'write finished', 'flushed']);
    expect(
      service
        .puts()
        .map((put) => put.key)
        .sort()
    ).toEqual(['contacts', 'recurring']);
    await pendingWrite;
  });

  it.each([
    [
      'a hook',
      (repo: Repository) => repo.onFlush(() => Promise.reject(new RepositoryError('Hook failed.'))),
      'Hook failed.'
    ],
    ['a pending write', (repo: Repository) => void repo.write('contacts', ['a']).catch(() => {}), 'Could not save.']
  ])('fails when %s fails', async (_, arrange, message) => {
    const { service, repo } = setup();
    service.answerNext('contacts', { status: 500, body: { message: 'Could not save.' } });
    arrange(repo);
    expect(await rejection(repo.flush())).toEqual(new RepositoryError(message));
  });
});
