import { describe, expect, it, vi } from 'vitest';
import type { RequestInput } from '#service/request.ts';
import { CALL_SEARCH_DELAY_MS, CALLS_UNAVAILABLE, CommandPalette } from './command-palette.svelte';
import { paletteItems } from './palette-items';
import { carryOut, type PaletteHandlers } from './workspace-palette';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const items = paletteItems({
  actions: ['create-agent', 'sign-out'],
  agents: [{ id: 'a1', name: 'Reception' }],
  settingsTabs: [{ id: 'data', label: 'Data controls' }],
  knowledge: [],
  contacts: [{ id: 'c1', name: 'Alice Smith', phone: '+15550100' }],
  templates: []
});

function call(id: string, contactName: string) {
  return {
    id,
    agentId: 'a1',
    agentName: 'Reception',
    direction: 'incoming',
    contactName,
    externalNumber: '+15550100',
    startedAt: '',
    timezone: 'UTC',
    status: 'completed',
    actions: []
  };
}

function setup(answer: (url: string) => Promise<Response> = async () => Response.json({ calls: [] })) {
  const pending = new Map<number, () => void>();
  let next = 1;
  const request = vi.fn((input: RequestInput) => answer(String(input)));
  const onchoose = vi.fn();
  const feedback = vi.fn();
  const palette = new CommandPalette({
    request,
    items: () => items,
    onchoose,
    feedback,
    timers: {
      set: (run, ms) => {
        expect(ms).toBe(CALL_SEARCH_DELAY_MS);
        pending.set(next, run);
        return next++;
      },
      clear: (handle) => void pending.delete(handle as number)
    }
  });
  const elapse = () => {
    const runs = [...pending.values()];
    pending.clear();
    for (const run of runs) run();
  };
  return { palette, request, onchoose, feedback, pending, elapse };
}

describe('the command palette', () => {
  it('searches the calls once typing pauses, and lists them after the local matches', async () => {
    const t = setup(async () => Response.json({ calls: [call('k1', 'Alice Smith'), call('k2', 'Alice Jones')] }));
    t.palette.show();
    t.palette.query = 'a';
    expect(t.pending.size).toBe(0);
    t.palette.query = 'al';
    t.palette.query = 'alice';
    expect(t.pending.size).toBe(1);
    expect(t.palette.searching).toBe(true);
    t.elapse();
    await settle();
    expect(t.request).toHaveBeenCalledTimes(1);
    expect(t.request.mock.calls[0][0]).toBe('/app/telephony/calls?agentId=&q=alice');
    expect(t.palette.results.map(({ item }) => item.id)).toEqual(['contact:c1', 'call:k1', 'call:k2']);
    expect(t.palette.searching).toBe(false);
  });

  it('drops the answer to an older text', async () => {
    const answers: ((response: Response) => void)[] = [];
    const t = setup(() => new Promise((resolve) => answers.push(resolve)));
    t.palette.show();
    t.palette.query = 'ali';
    t.elapse();
    t.palette.query = 'zed';
    t.elapse();
    answers[0](Response.json({ calls: [call('old', 'Alice')] }));
    answers[1](Response.json({ calls: [call('new', 'Zed')] }));
    await settle();
    expect(t.palette.results.map(({ item }) => item.id)).toEqual(['call:new']);
  });

  it('says when the calls could not be searched, and still lists the rest', async () => {
    const t = setup(async () => new Response('<html>', { status: 500 }));
    t.palette.show();
    t.palette.query = 'alice';
    t.elapse();
    await settle();
    expect(t.palette.callError).toBe(CALLS_UNAVAILABLE);
    expect(t.palette.results.map(({ item }) => item.id)).toEqual(['contact:c1']);
  });

  it('moves the highlight with the arrows, back to the first on typing, and chooses after closing', async () => {
    const t = setup();
    t.palette.show();
    expect(t.feedback).toHaveBeenLastCalledWith('open');
    expect(t.palette.active).toBe(0);
    t.palette.move(-1);
    expect(t.palette.active).toBe(t.palette.results.length - 1);
    t.palette.move(1);
    t.palette.move(1);
    expect(t.palette.active).toBe(1);
    t.palette.query = 'rec';
    expect(t.palette.active).toBe(0);

    const chosen = t.palette.choose();
    expect(t.palette.open).toBe(false);
    expect(t.onchoose).not.toHaveBeenCalled();
    await chosen;
    expect(t.onchoose).toHaveBeenCalledWith({ type: 'agent', agentId: 'a1' });
    // A second Enter while closing carries out nothing more.
    await t.palette.choose();
    expect(t.onchoose).toHaveBeenCalledTimes(1);
  });

  it('opens afresh, and closing stops a pending search', () => {
    const t = setup();
    t.palette.show();
    t.palette.query = 'alice';
    t.palette.hide();
    expect(t.pending.size).toBe(0);
    expect(t.feedback).toHaveBeenLastCalledWith('close');
    t.palette.show();
    expect(t.palette.query).toBe('');
    expect(t.palette.results.length).toBeGreaterThan(1);
  });
});

describe('what a choice does', () => {
  it.each([
    [{ type: 'page', path: '/app/calls' }, 'navigate', '/app/calls'],
    [{ type: 'call', callId: 'c/1' }, 'navigate', '/app/calls?call=c%2F1'],
    [{ type: 'contact', contactId: 'c1' }, 'navigate', '/app/contacts?contact=c1'],
    [{ type: 'knowledge', itemId: 'k1' }, 'navigate', '/app/memory?item=k1'],
    [{ type: 'setting', tab: 'data' }, 'navigate', '/app/settings?tab=data'],
    [{ type: 'agent', agentId: 'a1' }, 'selectAgent', 'a1'],
    [{ type: 'action', action: 'sign-out' }, 'signOut', undefined],
    [{ type: 'action', action: 'export-data' }, 'exportData', undefined],
    [{ type: 'action', action: 'create-agent' }, 'startCreation', undefined],
    [{ type: 'action', action: 'simulated-call' }, 'startSimulatedCall', undefined],
    [{ type: 'action', action: 'connect-calendar' }, 'navigate', '/app/settings?tab=connectors']
  ] as const)('%j calls %s', (target, handler, argument) => {
    const handlers: PaletteHandlers = {
      selectAgent: vi.fn(),
      navigate: vi.fn(),
      startCreation: vi.fn(),
      startSimulatedCall: vi.fn(),
      exportData: vi.fn(),
      signOut: vi.fn()
    };
    carryOut(target, handlers);
    const called = Object.entries(handlers).filter(([, fn]) => (fn as ReturnType<typeof vi.fn>).mock.calls.length > 0);
    expect(called.map(([name]) => name)).toEqual([handler]);
    if (argument !== undefined) expect(handlers[handler]).toHaveBeenCalledWith(argument);
  });

  it('starts an agent from a chosen template', () => {
    const startCreation = vi.fn();
    carryOut(
      { type: 'template', templateId: 'receptionist' },
      {
        selectAgent: vi.fn(),
        navigate: vi.fn(),
        startCreation,
        startSimulatedCall: vi.fn(),
        exportData: vi.fn(),
        signOut: vi.fn()
      }
    );
    expect(startCreation.mock.calls[0][0]).toMatchObject({ name: 'Receptionist' });
  });
});
