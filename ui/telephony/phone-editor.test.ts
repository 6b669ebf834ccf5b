import { describe, expect, it, vi } from 'vitest';
import { RepositoryError } from '#repository/index.ts';
import { PhoneEditor, type PhoneEditorOptions } from './phone-editor.svelte';
import { ASSIGN_FAILED, INVALID_PHONE_SETTINGS, SAVE_FAILED, SAVED } from './phone-editor-rules';
import { defaultPhoneSettings, type PhoneSettings } from './phone-record';

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

function editorFor(initial: PhoneSettings | undefined, options: Partial<PhoneEditorOptions> = {}) {
  const agent = { phone: initial };
  const onchange = vi.fn((phone: PhoneSettings) => (agent.phone = phone));
  const flush = vi.fn(async () => {});
  const request = vi.fn(async (..._: unknown[]) => json({ connection: null, numberLocked: false }));
  const editor = new PhoneEditor({
    agentId: 'a/1',
    stored: () => agent.phone,
    request,
    flush,
    onchange,
    onmigrated: async () => {},
    settle: async () => {},
    ...options
  });
  return { editor, agent, onchange, flush, request };
}

const stored = (changes: Partial<PhoneSettings> = {}): PhoneSettings => ({ ...defaultPhoneSettings(), ...changes });

describe('saving phone settings', () => {
  it('stores the typed numbers in E.164 form and makes the candidate the saved record', async () => {
    const { editor, onchange, flush } = editorFor(undefined);
    expect(editor.saved).toBeNull();
    editor.edited.businessNumber = '00 44 20 7946 0123';
    editor.edited.handoffNumber = '(202) 555-0124';
    await editor.save();
    expect(onchange).toHaveBeenCalledOnce();
    expect(onchange.mock.calls[0]![0]).toMatchObject({
      businessNumber: '+442079460123',
      handoffNumber: '+12025550124'
    });
    expect(flush).toHaveBeenCalledOnce();
    expect(editor.saved?.businessNumber).toBe('+442079460123');
    expect(editor.edited.businessNumber).toBe('+442079460123');
    expect(editor.status).toBe(SAVED);
    expect(editor.saving).toBe(false);
  });

  it.each<[string, Partial<PhoneSettings>]>([
    ['equal business and handoff numbers', { businessNumber: '+1 202 555 0123', handoffNumber: '2025550123' }],
    ['an empty timezone', { timezone: '' }],
    ['a number that has no normal form', { businessNumber: 'front desk' }]
  ])('refuses %s without writing anything', async (_, edits) => {
    const { editor, onchange, flush } = editorFor(stored());
    Object.assign(editor.edited, edits);
    await editor.save();
    expect(editor.alert).toBe(INVALID_PHONE_SETTINGS);
    expect(onchange).not.toHaveBeenCalled();
    expect(flush).not.toHaveBeenCalled();
  });

  it('keeps the edited copy and the saved record when the workspace write fails', async () => {
    const conflict = 'Data changed in another tab. Reload before saving.';
    for (const [failure, text] of [
      [new RepositoryError(conflict), conflict],
      [new TypeError('Failed to fetch'), SAVE_FAILED]
    ] as const) {
      const { editor } = editorFor(stored({ carrier: 'Old' }), { flush: async () => Promise.reject(failure) });
      editor.edited.carrier = 'New';
      await editor.save();
      expect(editor.alert).toBe(text);
      expect(editor.edited.carrier).toBe('New');
      expect(editor.saved?.carrier).toBe('Old');
      expect(editor.status).toBe('');
    }
  });

  it('keeps a stored background audio "Default" when the user did not touch it', async () => {
    const { editor, onchange } = editorFor(stored({ backgroundAudio: 'Default' }));
    await editor.save();
    expect(onchange.mock.calls[0]![0].backgroundAudio).toBe('Default');
  });
});

describe('changes made elsewhere', () => {
  it('take the new record as saved and keep the unsaved edits over it', async () => {
    const { editor, agent } = editorFor(stored({ carrier: 'Old', blockSpam: true }));
    editor.edited.carrier = 'Typed';
    agent.phone = stored({ carrier: 'Approved', blockSpam: false, quietHours: true });
    expect(editor.observe(agent.phone)).toBe(true);
    expect(editor.saved).toMatchObject({ carrier: 'Approved', blockSpam: false });
    expect(editor.edited).toMatchObject({ carrier: 'Typed', blockSpam: false, quietHours: true });
    // Seen once; the editor's own save is not a change made elsewhere.
    expect(editor.observe(agent.phone)).toBe(false);
    await editor.save();
    expect(editor.observe(agent.phone)).toBe(false);
  });
});

describe('the telephony summary and previous settings', () => {
  it('asks for the summary of its agent and keeps the last one when a load fails', async () => {
    const { editor, request } = editorFor(undefined);
    request.mockResolvedValueOnce(
      json({ connection: { status: 'ready' }, migration: { status: 'assignment-required' } })
    );
    await editor.loadSummary();
    expect(request.mock.calls[0]![0]).toBe('/app/telephony?agentId=a%2F1');
    expect(editor.summary.numberLocked).toBe(true);
    expect(editor.migrationRequired).toBe(true);
    request.mockResolvedValueOnce(json({ message: 'down' }, 503));
    await editor.loadSummary();
    request.mockRejectedValueOnce(new TypeError('offline'));
    await editor.loadSummary();
    expect(editor.summary.connection?.status).toBe('ready');
  });

  it('assigns the previous settings to an agent without any and reads the reloaded record', async () => {
    const reloaded = stored({ businessNumber: '+442079460123', country: 'GB' });
    const holder: { editor?: PhoneEditor; agent?: { phone?: PhoneSettings } } = {};
    const onmigrated = vi.fn(async () => {
      holder.agent!.phone = reloaded;
    });
    const made = editorFor(undefined, { onmigrated });
    holder.agent = made.agent;
    const { editor, request, flush } = made;
    request.mockResolvedValueOnce(json({ status: true })).mockResolvedValueOnce(json({ connection: null }));
    await editor.migrate();
    expect(flush).toHaveBeenCalledOnce();
    const [path, init] = request.mock.calls[0] as [string, RequestInit];
    expect(path).toBe('/app/telephony');
    expect(JSON.parse(init.body as string)).toEqual({ action: 'assign-legacy', agentId: 'a/1' });
    expect(onmigrated).toHaveBeenCalledOnce();
    expect(editor.saved).toEqual(reloaded);
    expect(editor.edited.businessNumber).toBe('+442079460123');
    expect(request.mock.calls[1]![0]).toBe('/app/telephony?agentId=a%2F1');
    expect(editor.observe(made.agent.phone)).toBe(false);
  });

  it.each([
    [
      'the service message',
      json({ message: 'There are no previous phone settings to assign.' }, 409),
      'There are no previous phone settings to assign.'
    ],
    ['its own text without a message', json({}, 500), ASSIGN_FAILED],
    ['its own text for a body that is not JSON', new Response('<html>', { status: 502 }), ASSIGN_FAILED]
  ])('keeping current settings shows %s on failure', async (_, answer, text) => {
    const onmigrated = vi.fn(async () => {});
    const { editor, request } = editorFor(stored(), { onmigrated });
    request.mockResolvedValueOnce(answer);
    await editor.migrate();
    expect(JSON.parse((request.mock.calls[0]![1] as RequestInit).body as string).action).toBe('keep-current');
    expect(editor.alert).toBe(text);
    expect(editor.saving).toBe(false);
    expect(onmigrated).not.toHaveBeenCalled();
  });
});
