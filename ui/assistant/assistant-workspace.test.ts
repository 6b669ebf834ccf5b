import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PENDING_ASSISTANT_ACTIONS } from '#frame/workspace/assistant-actions.ts';
import { WorkspaceView } from '#frame/workspace/workspace-view.svelte.ts';
import { CONFLICT_MESSAGE, createRepository } from '#repository/index.ts';
import { fakeDataService } from '#repository/fake-data-service.ts';
import { AssistantWorkspace, RELOAD_AFTER_SAVING } from './assistant-workspace.svelte';
import { readWorkspaceDocument } from './workspace-document';
import { SAVE_NETWORK_FAILURE } from './workspace-save';

const agent = (id: string, extra: object = {}) => ({
  id,
  name: id.toUpperCase(),
  color: 'var(--color-chart-1)',
  shape: 'square',
  emotion: 3,
  language: 'Auto-detect',
  voice: 'Female American',
  speed: '1',
  notifications: true,
  ...extra
});

const workspace = (agents: object[], extra: object = {}) => ({
  agents,
  active: (agents[0] as { id?: string } | undefined)?.id ?? '',
  editor: null,
  messages: {},
  ...extra
});

let live: AssistantWorkspace[] = [];

function open(value: object | null) {
  const service = fakeDataService(value === null ? {} : { workspace: { value, version: 1 } });
  const repository = createRepository(value === null ? {} : { workspace: { value, version: 1 } }, service.request);
  const view = new WorkspaceView(() => '/app/assistants');
  const assistants = new AssistantWorkspace({
    repository,
    view,
    request: vi.fn(),
    navigate: vi.fn(),
    actions: PENDING_ASSISTANT_ACTIONS,
    player: { play: vi.fn(async () => {}), stop: vi.fn() }
  });
  live.push(assistants);
  assistants.start();
  view.markReady();
  flushSync();
  const putValues = () => service.puts('workspace').map(({ body }) => body!.value as Record<string, unknown>);
  return { service, repository, view, assistants, putValues };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  for (const assistants of live) assistants.destroy();
  live = [];
  vi.useRealTimers();
});

describe('saving the workspace document', () => {
  it('saves 450 ms after the last change, normalised and in its one shape, and then only when it changed', async () => {
    const stored = workspace([agent('a', { voice: 'Male Filipino', speed: '1.25', label: 'old' }), agent('b')], {
      active: 'b',
      editor: 'a',
      messages: { a: [{ id: 'm1', role: 'user', text: 'Hi' }] },
      customVoices: [{ id: 'custom:1', name: 'Mine' }],
      model: 'Fast model',
      permission: 'Read only'
    });
    const { assistants, putValues } = open(stored);
    await vi.advanceTimersByTimeAsync(300);
    assistants.update('a', { name: 'Front desk' });
    flushSync();
    await vi.advanceTimersByTimeAsync(449);
    expect(putValues()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(10);
    expect(putValues()).toEqual([
      {
        agents: [agent('a', { name: 'Front desk', voice: 'Male Indian', speed: '1.1' }), agent('b')],
        messages: {},
        customVoices: [],
        active: 'b',
        editor: null,
        model: 'Fast model',
        permission: 'Read only'
      }
    ]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(putValues()).toHaveLength(1);
  });

  it('an empty workspace writes nothing until an agent is created; the creation write carries its empty list, the next save none', async () => {
    const { assistants, view, putValues } = open(null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(putValues()).toEqual([]);

    view.openCreation();
    const creating = assistants.create('  Ada  ');
    await vi.advanceTimersByTimeAsync(1);
    expect(await creating).toBe('');
    flushSync();
    const [created] = assistants.agents;
    expect(created).toMatchObject({
      name: 'Ada',
      speed: '1',
      voice: 'Female American',
      proactivity: 'Standard',
      notifications: true
    });
    expect(putValues()).toEqual([
      expect.objectContaining({ agents: [created], active: created.id, messages: { [created.id]: [] } })
    ]);
    expect(view).toMatchObject({
      selectedAgentId: created.id,
      creating: false,
      editorTab: 'profile',
      panels: expect.objectContaining({ panel: 'editor' })
    });

    await vi.advanceTimersByTimeAsync(440);
    expect(putValues()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(20);
    expect(putValues()[1]).toEqual(expect.objectContaining({ agents: [created], active: created.id, messages: {} }));
  });

  it.each([
    ['a network failure', new TypeError('Failed to fetch'), SAVE_NETWORK_FAILURE],
    ['a version conflict', { status: 409, body: { message: CONFLICT_MESSAGE } }, CONFLICT_MESSAGE]
  ])('after %s shows the save error, fails flushes, and "Retry" saves again', async (_, failure, text) => {
    const { service, repository, view, assistants, putValues } = open(workspace([agent('a')]));
    await vi.advanceTimersByTimeAsync(500);
    // A write whose answer was lost is checked against the stored copy, at once and again before
    // the next write; while the network is down those reads fail as well.
    const failures = failure instanceof Error ? 3 : 2;
    for (let i = 0; i < failures; i++) service.answerNext('workspace', failure);
    assistants.update('a', { notifications: false });
    flushSync();
    await vi.advanceTimersByTimeAsync(500);
    expect(view.saveError).toBe(text);
    // The flush saves again, and fails while that save fails.
    const flushing = repository.flush();
    const flushed = expect(flushing).rejects.toThrow(text);
    await vi.advanceTimersByTimeAsync(10);
    await flushed;

    const retry = assistants.retrySave();
    await vi.advanceTimersByTimeAsync(10);
    await retry;
    const conflicted = failure instanceof Error ? '' : text;
    expect(view.saveError).toBe(conflicted);
    if (!conflicted) expect(putValues().at(-1)).toMatchObject({ agents: [agent('a', { notifications: false })] });
  });
});

describe('opening the workspace', () => {
  /** The value with every object's members in code-unit order, as the service stores it. */
  const sorted = (value: unknown): unknown =>
    Array.isArray(value)
      ? value.map(sorted)
      : value !== null && typeof value === 'object'
        ? Object.fromEntries(
            Object.entries(value)
              .sort(([a], [b]) => (a < b ? -1 : 1))
              .map(([k, v]) => [k, sorted(v)])
          )
        : value;

  it.each([
    [
      'in the client’s own shape',
      workspace([agent('a'), agent('b')], { customVoices: [], model: 'Auto', permission: 'Ask before actions' })
    ],
    [
      'key-sorted, with older values and members the client drops',
      workspace([agent('a', { speed: '1.25', label: 'old' })], {
        messages: { a: [{ id: 'm', role: 'user', text: 'Hi' }] }
      })
    ]
  ])(
    'writes nothing when the document read is %s, and an approval reload finds no unsaved edits',
    async (_, stored) => {
      const { service, assistants, view, putValues } = open(sorted(stored) as object);
      await vi.advanceTimersByTimeAsync(2000);
      expect(putValues()).toEqual([]);
      const reloading = assistants.reloadAgents();
      await vi.advanceTimersByTimeAsync(10);
      await reloading;
      expect(view.toastText).not.toBe(RELOAD_AFTER_SAVING);
      expect(service.log.filter(({ method }) => method === 'GET').length).toBeGreaterThan(0);
      await vi.advanceTimersByTimeAsync(2000);
      expect(putValues()).toEqual([]);
    }
  );

  it('stops at a read failure: creation neither opens nor writes, and nothing else is written', async () => {
    const { service, assistants, view, putValues } = open({ agents: 'not a list' });
    expect(assistants.readError).toBe('Saved data could not be read. Reload before making changes.');
    assistants.startCreation();
    assistants.startCreation({ name: 'Receptionist', seed: {} });
    expect(view.creating).toBe(false);
    expect(await assistants.create('Ada')).toBe(assistants.readError);
    await assistants.remove('a');
    await vi.advanceTimersByTimeAsync(2000);
    expect(putValues()).toEqual([]);
    expect(service.docs.workspace.value).toEqual({ agents: 'not a list' });
  });
});

describe('deleting an agent', () => {
  it.each([
    [
      'one that belongs to groups',
      [agent('a'), agent('b'), agent('g', { members: ['a', 'b', 'a'] }), agent('h', { members: ['a'] })],
      'a',
      ['b', 'g', 'h'],
      { g: ['b'], h: [] }
    ],
    ['a group', [agent('a'), agent('g', { members: ['a'] })], 'g', ['a'], {}],
    ['the only agent', [agent('a')], 'a', [], {}]
  ])(
    '%s writes a valid document without it and selects the first remaining agent',
    async (_, agents, removed, remaining, members) => {
      const { assistants, view, putValues } = open(workspace(agents, { active: removed }));
      view.cachedMessages = { [removed]: [{ role: 'assistant', text: 'Hello' }] };
      view.openSidePanel('editor');
      view.openDialog('delete', removed);
      const removing = assistants.remove(removed);
      await vi.advanceTimersByTimeAsync(10);
      await removing;

      const written = putValues().at(-1)!;
      expect(readWorkspaceDocument(written)).not.toBeNull();
      expect(written).toMatchObject({ active: remaining[0] ?? '', messages: {} });
      expect((written.agents as { id: string }[]).map(({ id }) => id)).toEqual(remaining);
      for (const [group, ids] of Object.entries(members)) {
        expect(
          (written.agents as { id: string; members?: string[] }[]).find(({ id }) => id === group)?.members
        ).toEqual(ids);
      }
      expect(view).toMatchObject({
        selectedAgentId: remaining[0] ?? '',
        cachedMessages: {},
        dialogKind: '',
        panels: expect.objectContaining({ panel: null })
      });
      // What was written is the snapshot: no second save follows.
      const writes = putValues().length;
      await vi.advanceTimersByTimeAsync(1000);
      expect(putValues()).toHaveLength(writes);
    }
  );

  it('keeps the list and shows the refusal when the write fails', async () => {
    const { service, assistants, view } = open(workspace([agent('a'), agent('b')]));
    await vi.advanceTimersByTimeAsync(500);
    service.answerNext('workspace', new TypeError('Failed to fetch'));
    const removing = assistants.remove('a');
    await vi.advanceTimersByTimeAsync(10);
    await removing;
    expect(assistants.agents.map(({ id }) => id)).toEqual(['a', 'b']);
    expect(view.toastText).toBe('Unable to delete agent');
  });
});

describe('reloading agents after an outside change', () => {
  it('takes in the service’s document when nothing is unsaved, and refuses while edits wait', async () => {
    const { service, assistants, view } = open(workspace([agent('a')]));
    await vi.advanceTimersByTimeAsync(500);
    assistants.update('a', { name: 'Typing' });
    await assistants.reloadAgents();
    expect(view.toastText).toBe(RELOAD_AFTER_SAVING);
    expect(service.log.filter(({ method }) => method === 'GET')).toEqual([]);

    await vi.advanceTimersByTimeAsync(500);
    // Another device (the approval) changes the saved document.
    const { version } = service.docs.workspace;
    service.docs.workspace = { value: workspace([agent('a', { instructions: 'Approved.' })]), version: version + 1 };
    const reloading = assistants.reloadAgents();
    await vi.advanceTimersByTimeAsync(10);
    await reloading;
    expect(assistants.agents[0]).toMatchObject({ name: 'A', instructions: 'Approved.' });
  });

  it('reloads what asked for it once the documents are in, and waits for it', async () => {
    const { service, assistants } = open(workspace([agent('a')]));
    await vi.advanceTimersByTimeAsync(500);
    const order: string[] = [];
    let finish = () => {};
    const stop = assistants.onReloaded(() => {
      order.push(`conversation after ${service.log.filter(({ method }) => method === 'GET').length} reads`);
      return new Promise<void>((resolve) => (finish = resolve));
    });
    let done = false;
    const reloading = assistants.reloadAgents().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(10);
    expect([order, done]).toEqual([['conversation after 4 reads'], false]);
    finish();
    await vi.advanceTimersByTimeAsync(10);
    await reloading;

    stop();
    const again = assistants.reloadAgents();
    await vi.advanceTimersByTimeAsync(10);
    await again;
    expect(order).toHaveLength(1);
  });
});

describe('the follow-up count', () => {
  it('belongs to the agent in the editor, and the editor opened for another agent counts afresh', () => {
    const { assistants } = open(workspace([agent('a'), agent('b')]));
    const counts: number[] = [];
    assistants.openEditor('a');
    assistants.reportFollowUps(3);
    counts.push(assistants.followUpCount);
    assistants.openEditor('b');
    counts.push(assistants.followUpCount);
    assistants.reportFollowUps(1);
    assistants.view.closeSidePanel();
    counts.push(assistants.followUpCount);
    assistants.openEditor('b');
    counts.push(assistants.followUpCount);
    expect(counts).toEqual([3, 0, 0, 1]);
  });
});
