import { describe, expect, it, vi } from 'vitest';
import type { CallEnvironment } from './call-session.svelte';
import { PREPARE_FAILED, VoiceCalls } from './voice-calls.svelte';

function calls({ hasKnowledge = true, status = 200, selected = 'a1', flushFails = false } = {}) {
  const opened: string[] = [];
  const toasts: string[] = [];
  const sent: unknown[] = [];
  let agent = selected;
  const request = vi.fn(async (_path: unknown, init?: RequestInit) => {
    sent.push(JSON.parse(String(init?.body)));
    return Response.json(status === 200 ? { hasKnowledge } : { message: 'no' }, { status });
  });
  const environment = {
    request,
    recorder: null,
    audio: { clip: () => ({ play: async () => {}, stop: () => {} }), loop: () => null }
  } as unknown as CallEnvironment;
  const voiceCalls = new VoiceCalls({
    request,
    environment: () => environment,
    flush: async () => {
      if (flushFails) throw new Error('Unable to save. Please retry.');
    },
    selectedAgentId: () => agent,
    inAssistants: () => true,
    openCreateKnowledge: (agentId) => opened.push(agentId),
    toast: (text) => toasts.push(text)
  });
  return { voiceCalls, opened, toasts, sent, select: (id: string) => (agent = id) };
}

describe('starting a call from the call options', () => {
  it('opens an in-app call without asking about knowledge', async () => {
    const c = calls({ hasKnowledge: false });
    await c.voiceCalls.start('in-app', 'a1');
    expect(c.sent).toEqual([]);
    expect(c.voiceCalls.session?.simulation).toBeNull();
    // Without a microphone the call ends at once and says why.
    await vi.waitFor(() =>
      expect(c.voiceCalls.session?.error).toBe('Voice calls need a browser with microphone support.')
    );
    c.voiceCalls.closeCall();
    expect(c.voiceCalls.session).toBeNull();
  });

  it.each(['simulate-inbound', 'simulate-outbound'] as const)(
    '%s on an agent without call knowledge opens "Create knowledge first"',
    async (option) => {
      const c = calls({ hasKnowledge: false });
      await c.voiceCalls.start(option, 'a1');
      expect(c.sent).toEqual([{ action: 'simulation-status', agentId: 'a1' }]);
      expect(c.opened).toEqual(['a1']);
      expect(c.voiceCalls.session).toBeNull();
      expect(c.voiceCalls.outbound).toBeNull();
    }
  );

  it('asks the purpose of an outbound simulation, then starts it with the trimmed purpose', async () => {
    const c = calls();
    await c.voiceCalls.start('simulate-outbound', 'a1');
    expect(c.voiceCalls.outbound).toEqual({ agentId: 'a1', purpose: '' });
    expect(c.voiceCalls.focusRequest).toBe(1);
    await c.voiceCalls.startOutbound();
    expect(c.voiceCalls.session).toBeNull();
    c.voiceCalls.setPurpose('  Order flowers for Friday  ');
    await c.voiceCalls.startOutbound();
    expect(c.voiceCalls.outbound).toBeNull();
    expect(c.voiceCalls.session?.simulation).toEqual({ direction: 'outbound', purpose: 'Order flowers for Friday' });
    c.voiceCalls.destroy();
  });

  it('stops when another agent was chosen meanwhile, and the form goes with the agent', async () => {
    const c = calls();
    await c.voiceCalls.start('simulate-outbound', 'a1');
    c.voiceCalls.agentSelected('a2');
    expect(c.voiceCalls.outbound).toBeNull();
    c.select('a2');
    await c.voiceCalls.start('simulate-inbound', 'a1');
    expect(c.voiceCalls.session).toBeNull();
    expect(c.toasts).toEqual([]);
  });

  it.each([
    ['a refused status check', { status: 500 }],
    ['a failed flush', { flushFails: true }]
  ])('%s shows "Could not prepare the call. Please retry."', async (_, options) => {
    const c = calls(options);
    await c.voiceCalls.start('simulate-inbound', 'a1');
    expect(c.toasts).toEqual([PREPARE_FAILED]);
    expect(c.voiceCalls.session).toBeNull();
    expect(c.voiceCalls.preparing).toBe(false);
  });
});
