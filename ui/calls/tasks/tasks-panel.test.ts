import { describe, expect, it, vi } from 'vitest';
import { RepositoryError, type Repository } from '#repository/repository.ts';
import type { RecurringTask } from './recurring-task';
import {
  FOLLOW_UP_ACTION_FAILED,
  GROUP_ACTION_FAILED,
  RECURRING_DELETE_FAILED,
  TASKS_POLL_INTERVAL_MS,
  TasksPanel,
  type Timers
} from './tasks-panel.svelte';

function manualTimers() {
  const queue: { run: () => void; ms: number }[] = [];
  const timers: Timers = {
    set: (run, ms) => {
      const entry = { run, ms };
      queue.push(entry);
      return entry;
    },
    clear: (handle) => {
      const index = queue.indexOf(handle as (typeof queue)[number]);
      if (index >= 0) queue.splice(index, 1);
    }
  };
  return { timers, tick: () => queue.shift()?.run(), pending: () => queue.length };
}

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const groupWith = (id: string, status: string) => ({
  id,
  title: id,
  goal: '',
  category: 'quotes',
  status,
  totalSteps: 1,
  items: []
});

const recurring: RecurringTask[] = [
  {
    id: 'r1',
    agentId: 'a 1',
    title: 'Weekly stock check',
    instructions: 'Call the supplier',
    schedule: 'Mondays 9:00'
  },
  { id: 'r2', agentId: 'other', title: 'Not ours', instructions: 'x', schedule: 'daily' }
];

function setup(
  answers: (() => Response | Promise<Response>)[],
  options: { initialTaskId?: string; visible?: () => boolean } = {}
) {
  const calls: { url: string; init?: RequestInit }[] = [];
  const request = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    calls.push({ url: String(url), init });
    const next = answers.shift();
    if (!next) throw new TypeError('no answer');
    return next();
  });
  const repository = {
    read: (() => recurring) as unknown as Repository['read'],
    refresh: async () => {},
    write: vi.fn(async (_key: string, _value: unknown): Promise<void> => {})
  };
  const clock = manualTimers();
  const completed = vi.fn();
  const panel = new TasksPanel({
    request,
    repository,
    agentId: 'a 1',
    timers: clock.timers,
    oncompleted: completed,
    ...options
  });
  return { panel, calls, request, repository, clock, completed, answers };
}

describe('loading', () => {
  it('expands the first running group on the first load and reports a group that finishes once', async () => {
    const { panel, calls, clock, completed, answers } = setup([
      () => json({ taskGroups: [groupWith('done', 'completed'), groupWith('live', 'running')] })
    ]);
    panel.start();
    await flush();
    expect(calls[0]!.url).toBe('/app/telephony/tasks?agentId=a%201');
    expect(panel.expandedId).toBe('live');
    expect(panel.recurring.map(({ id }) => id)).toEqual(['r1']);
    expect(completed).not.toHaveBeenCalled();

    answers.push(() => json({ taskGroups: [groupWith('done', 'completed'), groupWith('live', 'completed')] }));
    clock.tick();
    await flush();
    expect(completed).toHaveBeenCalledTimes(1);

    answers.push(() => json({ taskGroups: [groupWith('done', 'completed'), groupWith('live', 'completed')] }));
    clock.tick();
    await flush();
    expect(completed).toHaveBeenCalledTimes(1);
    panel.stop();
    expect(clock.pending()).toBe(0);
  });

  it('opens on the task it was given instead of a running one', async () => {
    const { panel } = setup(
      [() => json({ taskGroups: [groupWith('live', 'running'), groupWith('asked', 'queued')] })],
      { initialTaskId: 'asked' }
    );
    panel.start();
    await flush();
    expect(panel.expandedId).toBe('asked');
  });

  it('drops an answer overtaken by a later load and keeps the lists on failures', async () => {
    let releaseSlow!: (response: Response) => void;
    const { panel } = setup([
      () => new Promise<Response>((resolve) => (releaseSlow = resolve)),
      () => json({ taskGroups: [groupWith('new', 'queued')], tasks: [] }),
      () => json({ message: 'down' }, 500),
      () => new Response('<html>', { status: 200 })
    ]);
    const slow = panel.load();
    await panel.load();
    releaseSlow(json({ taskGroups: [groupWith('old', 'queued')] }));
    await slow;
    expect(panel.taskGroups.map(({ id }) => id)).toEqual(['new']);
    await panel.load();
    await panel.load();
    await panel.load();
    expect(panel.taskGroups.map(({ id }) => id)).toEqual(['new']);
    expect(panel.error).toBe('');
  });

  it('polls only while no action runs and the page is shown', async () => {
    let shown = false;
    const { panel, request, clock } = setup([() => json({})], { visible: () => shown });
    panel.start();
    await flush();
    expect(request).toHaveBeenCalledTimes(1);
    clock.tick();
    await flush();
    expect(request).toHaveBeenCalledTimes(1);
    shown = true;
    clock.tick();
    await flush();
    expect(request).toHaveBeenCalledTimes(2);
    expect(TASKS_POLL_INTERVAL_MS).toBe(5000);
    panel.stop();
  });
});

describe('actions', () => {
  it('posts a group action, disables the panel meanwhile and reloads after success', async () => {
    let release!: (response: Response) => void;
    const { panel, calls, answers } = setup([() => new Promise<Response>((resolve) => (release = resolve))]);
    const acting = panel.groupAction('g1', 'step-in-dtmf', { digits: '1' });
    expect(panel.busy).toBe(true);
    expect(panel.pendingId).toBe('g1');
    // A second action while one runs is not sent.
    await panel.groupAction('g1', 'pause');
    expect(calls).toHaveLength(1);
    answers.push(() => json({ taskGroups: [groupWith('g1', 'running')] }));
    release(json({ ok: true }));
    await acting;
    expect(JSON.parse(calls[0]!.init!.body as string)).toEqual({
      kind: 'group',
      id: 'g1',
      action: 'step-in-dtmf',
      digits: '1'
    });
    expect(calls[0]!.init!.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(calls[1]!.url).toContain('/app/telephony/tasks?agentId=');
    expect(panel.busy).toBe(false);
  });

  it.each([
    ['the service message', () => json({ message: 'This task already finished.' }, 409), 'This task already finished.'],
    ['the fallback for a body without one', () => json({}, 500), GROUP_ACTION_FAILED],
    ['the fallback for a network failure', () => Promise.reject(new TypeError('offline')), GROUP_ACTION_FAILED]
  ])('a failed group action shows %s and keeps the lists', async (_name, answer, text) => {
    const { panel, calls } = setup([answer]);
    await panel.groupAction('g1', 'cancel');
    expect(panel.error).toBe(text);
    expect(calls).toHaveLength(1);
    expect(panel.busy).toBe(false);
  });

  it('sends a follow-up action with the version last read', async () => {
    const { panel, calls } = setup([() => json({}, 500)]);
    await panel.followUpAction(
      {
        id: 'f1',
        version: { rev: 4 },
        category: 'callback',
        status: 'open',
        actionStatus: '',
        externalNumber: '+1',
        urgentFlagged: false
      },
      'call-customer'
    );
    expect(JSON.parse(calls[0]!.init!.body as string)).toEqual({
      id: 'f1',
      version: { rev: 4 },
      action: 'call-customer'
    });
    expect(panel.error).toBe(FOLLOW_UP_ACTION_FAILED);
  });
});

describe('recurring tasks', () => {
  it('writes the document without the entry and collapses its card', async () => {
    const { panel, repository } = setup([() => json({})]);
    panel.start();
    await flush();
    panel.toggle('r1');
    expect(await panel.deleteRecurring('r1')).toBe(true);
    expect(repository.write).toHaveBeenCalledWith('recurring', [recurring[1]]);
    expect(panel.recurring).toEqual([]);
    expect(panel.expandedId).toBe('');
    panel.stop();
  });

  it.each([
    [
      'the repository text',
      new RepositoryError('Data changed in another tab. Reload before saving.'),
      'Data changed in another tab. Reload before saving.'
    ],
    ['the fallback on a network failure', new TypeError('offline'), RECURRING_DELETE_FAILED]
  ])('a refused deletion shows %s and keeps the entry', async (_name, failure, text) => {
    const { panel, repository } = setup([() => json({})]);
    panel.start();
    await flush();
    repository.write.mockRejectedValueOnce(failure);
    expect(await panel.deleteRecurring('r1')).toBe(false);
    expect(panel.error).toBe(text);
    expect(panel.recurring.map(({ id }) => id)).toEqual(['r1']);
    panel.stop();
  });
});
