import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeDataService, type Answer, type FakeDataService } from './fake-data-service';
import {
  CONFLICT_MESSAGE,
  createRepository,
  RepositoryError,
  SAVE_FAILED_MESSAGE,
  type Repository
} from './repository';
import { readSettingsDocument, settingsFields, type SettingsFields } from './settings-document';
import {
  createSettingsSaver,
  SETTINGS_SAVE_FAILED_MESSAGE,
  type SettingsSaveState,
  type SettingsSaver
} from './settings-save';

let service: FakeDataService;
let repo: Repository;
let saver: SettingsSaver;
let states: SettingsSaveState[];

function open(stored: unknown = null): SettingsFields {
  service = fakeDataService({ product: { value: stored, version: 4 } });
  repo = createRepository({ product: { value: stored, version: 4 } }, service.request);
  const initial = settingsFields(repo.read('product', readSettingsDocument));
  saver = createSettingsSaver({ repository: repo, initial });
  states = [];
  saver.subscribe((state) => void states.push(state));
  return initial;
}

const withPlan = (fields: SettingsFields, plan: SettingsFields['preferences']['plan']): SettingsFields => ({
  ...fields,
  preferences: { ...fields.preferences, plan }
});

const sentPlans = (): unknown[] =>
  service.puts().map((put) => (put.body?.value as { preferences: { plan: string } }).preferences.plan);

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe('the debounced save', () => {
  it('writes the latest fields 400 ms after the last change', async () => {
    const fields = open();
    saver.change(withPlan(fields, 'Plus'));
    await vi.advanceTimersByTimeAsync(300);
    saver.change(withPlan(fields, 'Business'));
    await vi.advanceTimersByTimeAsync(399);
    expect(service.log).toEqual([]);
    expect(saver.state).toEqual({ status: '', unsaved: true });

    await vi.advanceTimersByTimeAsync(10);
    expect(sentPlans()).toEqual(['Business']);
    expect(service.puts()[0].body?.version).toBe(4);
    expect(saver.state).toEqual({ status: '', unsaved: false });
  });

  it('writes nothing when the fields come back to the saved ones before the delay ends', async () => {
    const fields = open();
    saver.change(withPlan(fields, 'Plus'));
    saver.change(structuredClone(fields));
    await vi.advanceTimersByTimeAsync(1000);
    expect(service.log).toEqual([]);
    expect(saver.state.unsaved).toBe(false);
  });

  it('writes the legacy lists empty and drops hold music on the first save after loading', async () => {
    const stored = {
      version: 2,
      calls: [{ id: 'k1', name: 'Ada', phone: '+15550100', goal: 'Confirm', status: 'Calling' }],
      tasks: [{ id: 't1', text: 'Call back', done: true }],
      connections: { Phone: 'Connected', Calendar: 'Connected' },
      permission: 'Never',
      preferences: { ...settingsFields(null).preferences, holdMusic: 'None' }
    };
    const fields = open(stored);
    saver.change({ ...fields, notifications: false });
    await vi.advanceTimersByTimeAsync(410);

    const written = service.puts()[0].body?.value as Record<string, unknown>;
    expect(written).toMatchObject({ version: 2, calls: [], tasks: [], permission: 'Never', notifications: false });
    expect(written.connections).toMatchObject({ Phone: 'Disconnected', Calendar: 'Connected' });
    expect(written.preferences).not.toHaveProperty('holdMusic');
  });
});

describe('the status line', () => {
  it.each<[string, Answer | Error, string, string]>([
    [
      'a refusal with the service’s message',
      { status: 409, body: { message: 'Saved elsewhere first.' } },
      'Saved elsewhere first.',
      CONFLICT_MESSAGE
    ],
    ['a refusal without a message', { status: 500, body: {} }, SAVE_FAILED_MESSAGE, ''],
    ['a network failure', new TypeError('Load failed'), SETTINGS_SAVE_FAILED_MESSAGE, '']
  ])(
    'after %s shows why, offers “Retry saving”, and shows the retry’s outcome',
    async (_, answer, status, afterRetry) => {
      const fields = open();
      service.answerNext('product', answer);
      saver.change(withPlan(fields, 'Plus'));
      await vi.advanceTimersByTimeAsync(410);
      expect(states.at(-1)).toEqual({ status, unsaved: true });

      const retry = saver.saveNow();
      await vi.advanceTimersByTimeAsync(10);
      expect(await retry).toBe(afterRetry === '');
      expect(states.at(-1)).toEqual({ status: afterRetry, unsaved: afterRetry !== '' });
      expect(service.puts()).toHaveLength(afterRetry === '' ? 2 : 1);
    }
  );
});

describe('flushing and closing', () => {
  it('saves at once when the repository is flushed', async () => {
    const fields = open();
    saver.change(withPlan(fields, 'Plus'));
    const flushed = repo.flush();
    await vi.advanceTimersByTimeAsync(10);
    await flushed;
    expect(sentPlans()).toEqual(['Plus']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(service.puts()).toHaveLength(1);
  });

  it('fails the flush with the status text when that save fails', async () => {
    const fields = open();
    service.answerNext('product', {
      status: 403,
      body: { code: 'PLAN_LIMIT_EXCEEDED', feature: 'Gmail connection', message: 'Not on this plan.' }
    });
    saver.change(withPlan(fields, 'Plus'));
    const flushed = repo.flush().catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(10);
    expect(await flushed).toEqual(new RepositoryError('Not on this plan.'));
  });

  it('keeps an announced result in the status line until the next save', async () => {
    const fields = open();
    saver.announce('Workspace exported.');
    expect(saver.state).toEqual({ status: 'Workspace exported.', unsaved: false });
    saver.change(withPlan(fields, 'Plus'));
    expect(saver.state.status).toBe('Workspace exported.');
    await vi.advanceTimersByTimeAsync(410);
    expect(saver.state).toEqual({ status: '', unsaved: false });
  });

  it('starts one last save when closed with unsaved changes, and then leaves the repository alone', async () => {
    const fields = open();
    service.answerNext('product', { status: 500, body: {} });
    saver.change(withPlan(fields, 'Plus'));
    saver.close();
    await vi.advanceTimersByTimeAsync(10);
    expect(sentPlans()).toEqual(['Plus']);

    // The failed last save is not retried by a flush, and later changes are not saved.
    saver.change(withPlan(fields, 'Business'));
    await repo.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sentPlans()).toEqual(['Plus']);
  });

  it('saves nothing when closed with everything saved', async () => {
    open();
    saver.close();
    await vi.advanceTimersByTimeAsync(1000);
    expect(service.log).toEqual([]);
  });
});
