import { describe, expect, it, vi } from 'vitest';
import type { AgentRecord } from '#assistant/agent-record.ts';
import {
  POLL_INTERVAL_MS,
  ProposedActions,
  UPDATE_FAILED,
  UPDATE_NETWORK_FAILURE,
  type Timers
} from './proposed-actions.svelte';
import type { ProposedAction } from './proposed-action';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeTimers() {
  const pending = new Map<number, { run: () => void; ms: number }>();
  let next = 1;
  const timers: Timers = {
    set: (run, ms) => {
      pending.set(next, { run, ms });
      return next++;
    },
    clear: (handle) => pending.delete(handle as number)
  };
  return {
    timers,
    pending,
    /** Runs every pending timer once. */
    async fire() {
      const due = [...pending.values()];
      pending.clear();
      for (const { run } of due) run();
      await settle();
    }
  };
}

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

function job(
  id: string,
  status = 'awaiting_approval',
  payload: Record<string, unknown> = { type: 'instructions', title: 'T', instructions: 'I' },
  executionId = 'r1'
): ProposedAction {
  return { id, executionId, status, payload };
}

type Answer = Response | Error | (() => Promise<Response>);

function setup({ answers = [] as Answer[], agent = null as AgentRecord | null } = {}) {
  const queue = [...answers];
  const calls: { url: string; body?: unknown }[] = [];
  const request = vi.fn(async (input: unknown, init?: RequestInit) => {
    calls.push({ url: String(input), ...(init?.body ? { body: JSON.parse(String(init.body)) } : {}) });
    const answer = queue.shift() ?? json([]);
    if (answer instanceof Error) throw answer;
    return typeof answer === 'function' ? answer() : answer;
  });
  const reloads: string[] = [];
  const reload = vi.fn(async () => {
    reloads.push('start');
    await settle();
    reloads.push('end');
  });
  const clock = fakeTimers();
  const controller = new ProposedActions({
    request,
    reload,
    timers: clock.timers,
    agent: () => agent,
    now: () => new Date('2026-01-01T00:00:00Z')
  });
  const answer = (...more: Answer[]) => queue.push(...more);
  return { controller, calls, reloads, reload, clock, answer };
}

describe('polling', () => {
  it('loads at once and again 2000 ms after each load, whatever the load brought', async () => {
    const { controller, calls, clock } = setup({
      answers: [json([job('a')]), json({ error: 'x' }, 500), new TypeError('offline'), new Response('not json')]
    });
    controller.watch('agent 1');
    await settle();
    expect(calls.map((c) => c.url)).toEqual(['/app/agent-jobs?agent=agent%201']);
    expect(controller.actions.map((a) => a.id)).toEqual(['a']);

    for (let load = 2; load <= 4; load++) {
      expect([...clock.pending.values()].map((t) => t.ms)).toEqual([POLL_INTERVAL_MS]);
      await clock.fire();
      expect(calls).toHaveLength(load);
    }
    expect(controller.actions.map((a) => a.id)).toEqual(['a']);
    expect(clock.pending.size).toBe(1);
  });

  it('waits for a slow load before scheduling the next one', async () => {
    let finish: (response: Response) => void = () => {};
    const { controller, clock } = setup({ answers: [() => new Promise((resolve) => (finish = resolve))] });
    controller.watch('g');
    await settle();
    expect(clock.pending.size).toBe(0);
    finish(json([]));
    await settle();
    expect(clock.pending.size).toBe(1);
  });

  it('switching agents stops the old polling and drops its late answer', async () => {
    let finish: (response: Response) => void = () => {};
    const { controller, calls, clock } = setup({
      answers: [() => new Promise((resolve) => (finish = resolve)), json([job('b')])]
    });
    controller.watch('old');
    await settle();
    controller.watch('new');
    await settle();
    finish(json([job('a', 'completed')]));
    await settle();
    expect(calls.map((c) => c.url)).toEqual(['/app/agent-jobs?agent=old', '/app/agent-jobs?agent=new']);
    expect(controller.actions.map((a) => a.id)).toEqual(['b']);
    expect(clock.pending.size).toBe(1);

    controller.watch(null);
    expect(clock.pending.size).toBe(0);
    expect(controller.actions).toEqual([]);
  });
});

describe('reloading after completed actions', () => {
  it('reloads once per completed action, one after the other, before the next poll', async () => {
    const { controller, reloads, reload, clock, answer } = setup({
      answers: [json([job('a', 'completed'), job('b'), job('c', 'completed')])]
    });
    controller.watch('g');
    await vi.waitFor(() => expect(reloads).toHaveLength(4));
    expect(reloads).toEqual(['start', 'end', 'start', 'end']);
    expect(clock.pending.size).toBe(1);

    answer(json([job('a', 'completed'), job('b', 'completed'), job('c', 'completed')]));
    await clock.fire();
    await vi.waitFor(() => expect(clock.pending.size).toBe(1));
    expect(reload).toHaveBeenCalledTimes(3);
  });

  it('remembers the completed ids across agent switches', async () => {
    const { controller, reload, answer } = setup({ answers: [json([job('a', 'completed')])] });
    controller.watch('g');
    await vi.waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    answer(json([]), json([job('a', 'completed')]));
    controller.watch('h');
    await settle();
    controller.watch('g');
    await settle();
    await settle();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('goes on polling when a reload fails', async () => {
    const { controller, reload, clock } = setup({ answers: [json([job('a', 'completed'), job('b', 'completed')])] });
    reload.mockRejectedValueOnce(new Error('unsaved'));
    controller.watch('g');
    await vi.waitFor(() => expect(clock.pending.size).toBe(1));
    expect(reload).toHaveBeenCalledTimes(2);
  });
});

describe('deciding', () => {
  const memory = (operation: string, expectedMemory?: Record<string, unknown>) => ({
    type: 'memory',
    operation,
    source: 'conversation',
    title: 'T',
    reason: 'R',
    content: 'C',
    memoryId: 'm1',
    ...(expectedMemory ? { expectedMemory } : {})
  });
  const agentWith = (knowledgeIds: string[]) => ({ id: 'g', phone: { knowledgeIds } }) as unknown as AgentRecord;

  it.each<
    [
      string,
      Record<string, unknown>,
      'approve' | 'reject',
      boolean | undefined,
      AgentRecord | null,
      Record<string, unknown>
    ]
  >([
    [
      'approving a memory addition takes the proposal’s value',
      memory('add', { state: 'x', content: 'C', shareWithCalls: true }),
      'approve',
      undefined,
      null,
      { shareWithCalls: true }
    ],
    [
      'then the agent’s phone knowledge list',
      memory('edit', { state: 'saved', content: 'B' }),
      'approve',
      undefined,
      agentWith(['m1']),
      { shareWithCalls: true }
    ],
    ['else false', memory('edit'), 'approve', undefined, agentWith(['m2']), { shareWithCalls: false }],
    [
      'the card’s choice wins',
      memory('add', { state: 'x', content: 'C', shareWithCalls: true }),
      'approve',
      false,
      null,
      { shareWithCalls: false }
    ],
    [
      'a memory deletion sends none',
      memory('delete', { state: 'saved', content: 'C', shareWithCalls: true }),
      'approve',
      true,
      null,
      {}
    ],
    ['a rejection sends none', memory('add'), 'reject', true, null, {}],
    ['other kinds send none', { type: 'instructions', title: 'T', instructions: 'I' }, 'approve', undefined, null, {}]
  ])('%s', async (_, payload, decision, choice, agent, extra) => {
    const { controller, calls } = setup({ answers: [json([job('a', 'awaiting_approval', payload)]), json({})], agent });
    controller.watch('g');
    await settle();
    if (choice !== undefined) controller.setShareChoice('a', choice);
    await controller.decide('a', decision);
    expect(calls[1]).toEqual({ url: '/app/agent-jobs', body: { id: 'a', action: decision, ...extra } });
  });

  it.each([
    ['approve', 'queued'],
    ['reject', 'cancelled']
  ] as const)('%s moves the action to %s at once and clears the error', async (decision, status) => {
    const { controller } = setup({ answers: [json([job('a'), job('b')]), json({}, 409), json({})] });
    controller.watch('g');
    await settle();
    await controller.decide('a', decision);
    expect(controller.error).toBe(UPDATE_FAILED);
    await controller.decide('a', decision);
    expect(controller.error).toBe('');
    expect(controller.actions.map((a) => a.status)).toEqual([status, 'awaiting_approval']);
    expect(controller.card(controller.actions[0]).buttons).toBeUndefined();
  });

  it.each([
    ['a refused decision', json({ code: 'ACTION_ALREADY_DECIDED' }, 409), UPDATE_FAILED],
    ['a network failure', new TypeError('offline'), UPDATE_NETWORK_FAILURE]
  ])('%s leaves the action awaiting approval and shows why', async (_, answer, message) => {
    const { controller } = setup({ answers: [json([job('a')]), answer] });
    controller.watch('g');
    await settle();
    await controller.decide('a', 'approve');
    expect(controller.error).toBe(message);
    expect(controller.updating).toBe(false);
    expect(controller.actions[0].status).toBe('awaiting_approval');
  });

  it.each([
    ['asked for before the decision was sent', 'before'],
    ['asked for while the decision was on its way', 'during']
  ] as const)('drops a listing %s, and takes the next one', async (_, when) => {
    let listing: (response: Response) => void = () => {};
    let decided: (response: Response) => void = () => {};
    const slowListing = () => new Promise<Response>((resolve) => (listing = resolve));
    const { controller, clock, answer } = setup({ answers: [json([job('a')])] });
    controller.watch('g');
    await settle();
    if (when === 'before') {
      answer(slowListing, json({}));
      await clock.fire();
      await controller.approve('a');
    } else {
      answer(() => new Promise<Response>((resolve) => (decided = resolve)), slowListing);
      const deciding = controller.approve('a');
      await clock.fire();
      decided(json({}));
      await deciding;
    }
    listing(json([job('a')]));
    await settle();
    expect(controller.actions.map((a) => a.status)).toEqual(['queued']);
    expect(controller.card(controller.actions[0]).buttons).toBeUndefined();

    answer(json([job('a', 'completed')]));
    await clock.fire();
    expect(controller.actions.map((a) => a.status)).toEqual(['completed']);
  });

  it('sends one decision at a time', async () => {
    let finish: (response: Response) => void = () => {};
    const { controller, calls } = setup({
      answers: [json([job('a'), job('b')]), () => new Promise((resolve) => (finish = resolve))]
    });
    controller.watch('g');
    await settle();
    const first = controller.approve('a');
    expect(controller.updating).toBe(true);
    await controller.reject('b');
    finish(json({}));
    await first;
    expect(calls.slice(1).map((c) => c.body)).toEqual([{ id: 'a', action: 'approve' }]);
    expect(controller.updating).toBe(false);
  });
});

it('lists the actions of one request, latest first', async () => {
  const { controller } = setup({
    answers: [
      json([
        job('a', undefined, undefined, 'r1'),
        job('b', undefined, undefined, 'r2'),
        job('c', undefined, undefined, 'r1')
      ])
    ]
  });
  controller.watch('g');
  await settle();
  expect(controller.forRequest('r1').map((a) => a.id)).toEqual(['c', 'a']);

  expect(controller.forRequest('r3')).toEqual([]);
});

it('lists an action the service named twice once', async () => {
  const { controller } = setup({ answers: [json([job('a'), job('b'), job('a')])] });
  controller.watch('g');
  await settle();
  expect(controller.forRequest('r1').map((a) => a.id)).toEqual(['b', 'a']);
});
