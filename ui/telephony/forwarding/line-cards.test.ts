import { describe, expect, it, vi } from 'vitest';
import type { RequestInput } from '#service/request.ts';
import { BusinessCall } from './business-call.svelte';
import { CallerId } from './caller-id.svelte';
import { ConnectionTest } from './connection-test.svelte';
import { IncomingCalls } from './incoming-calls.svelte';
import {
  CALL_FAILED,
  CONNECTION_FAILED,
  outcomeLine,
  readCallerIdStatus,
  readOffers,
  RECIPIENT_INVALID,
  VERIFICATION_FAILED,
  VERIFICATION_TRANSPORT_FAILED
} from './line-records';

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
type Reply = Response | Error;

/** A request function that answers `replies` in order and records what was sent. */
function service(...replies: Reply[]) {
  const sent: { path: string; body: Record<string, unknown> | undefined }[] = [];
  const request = vi.fn(async (input: RequestInput, init: RequestInit = {}) => {
    const path = String(input);
    sent.push({ path, body: init.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : undefined });
    const reply = replies.shift() ?? json({});
    if (reply instanceof Error) throw reply;
    return reply;
  });
  return { request, sent };
}

describe('reading the service', () => {
  it('keeps the offers in the service order and treats unknown caller-ID statuses as unverified', () => {
    expect(
      readOffers({
        offers: [{ id: 'b', currency: 'USD', upfront: '0.50', monthly: '1.00' }, { id: '' }, { id: 'a', monthly: 2 }]
      })
    ).toEqual([
      { id: 'b', currency: 'USD', upfront: '0.50', monthly: '1.00' },
      { id: 'a', currency: '', upfront: '', monthly: '2' }
    ]);
    expect(readOffers({})).toBeNull();
    expect(readCallerIdStatus({ status: 'verified' })).toBe('verified');
    expect(readCallerIdStatus({ status: 'expired' })).toBe('unverified');
    expect(readCallerIdStatus('verified')).toBeNull();
  });

  it.each([
    ['uncertain', 'The carrier outcome is unconfirmed. Check call history before requesting another call.'],
    ['failed', 'The carrier rejected this call. Check your business caller ID and connection.'],
    ['queued', 'Call requested. Follow its progress in call history.'],
    [undefined, 'Call requested. Follow its progress in call history.']
  ])('an outgoing call with outcome %j reads %j', (outcome, line) => {
    expect(outcomeLine(outcome)).toBe(line);
  });
});

describe('the routing-number quote and order', () => {
  const offer = { id: 'q1', currency: 'USD', upfront: '0.50', monthly: '1.00' };

  it('unticks the consent on a new search, keeps offer and consent after a failed order, and clears the offers once ordered', async () => {
    const reloadSummary = vi.fn(async () => {});
    const { request, sent } = service(
      json({ offers: [offer] }),
      json({ offers: [offer] }),
      json({ message: 'This quote has expired. Get a new quote.' }, 409),
      new TypeError('offline'),
      json({ connection: { status: 'provisioning' } })
    );
    const card = new IncomingCalls({ agentId: 'a/1', request, reloadSummary });
    await card.search();
    card.consent = true;
    await card.search();
    expect(card.consent).toBe(false);
    expect(sent[0]!.path).toBe('/app/telephony/a%2F1/forwarding/search');
    expect(sent[0]!.body).toBeUndefined();

    card.consent = true;
    await card.order();
    expect(card.alert).toBe('This quote has expired. Get a new quote.');
    await card.order();
    expect(card.alert).toBe(CONNECTION_FAILED);
    expect([card.offer, card.consent]).toEqual([offer, true]);
    expect(reloadSummary).not.toHaveBeenCalled();

    await card.order();
    expect(card.alert).toBe('');
    expect(card.offers).toEqual([]);
    expect(sent.at(-1)!.body).toEqual({ quoteId: 'q1', acceptCharges: true });
    expect(reloadSummary).toHaveBeenCalledOnce();
  });

  it('orders nothing without consent', async () => {
    const { request } = service(json({ offers: [offer] }));
    const card = new IncomingCalls({ agentId: 'a1', request, reloadSummary: async () => {} });
    await card.search();
    await card.order();
    expect(request).toHaveBeenCalledOnce();
  });
});

describe('the connection test', () => {
  const call = { id: 'c1', externalNumber: '+14155550142', startedAt: '2026-12-21T09:00:00.000Z' };

  it('confirms only a listed call with the attestation, and keeps both after a failure', async () => {
    const reloadSummary = vi.fn(async () => {});
    const { request, sent } = service(
      json({ calls: [] }),
      json({ calls: [call] }),
      json({ message: 'No connection test is open. Start a new test.' }, 409),
      json({ connection: { status: 'ready' } }),
      json({ calls: [] })
    );
    const test = new ConnectionTest({ agentId: 'a1', request, reloadSummary });
    await test.load();
    test.attested = true;
    test.selected = 'c1';
    expect(test.canConfirm).toBe(false);
    await test.refresh();
    expect(test.canConfirm).toBe(true);

    await test.confirm();
    expect(test.alert).toBe('No connection test is open. Start a new test.');
    expect([test.selected, test.attested]).toEqual(['c1', true]);
    expect(sent[2]!.body).toEqual({ action: 'confirm', sessionId: 'c1', calledBusinessNumber: true, heardAudio: true });

    await test.confirm();
    expect([test.alert, test.selected, test.attested]).toEqual(['', '', false]);
    expect(reloadSummary).toHaveBeenCalledOnce();
    expect(test.calls).toEqual([]);
  });
});

describe('the caller ID', () => {
  it('clears the code and reloads after every action, and names a transport failure its own way', async () => {
    const statuses: string[] = [];
    const { request, sent } = service(
      json({ status: 'unverified' }),
      json({ status: 'pending' }),
      json({ status: 'pending' }),
      json({ message: 'That code is not right. Check it and try again.' }, 400),
      json({ status: 'pending' }),
      new TypeError('offline'),
      json({ status: 'pending' }),
      json({}, 500),
      json({ status: 'pending' }),
      json({ status: 'verified' }),
      json({ status: 'verified' })
    );
    const card = new CallerId({ agentId: 'a1', request, onstatus: (status) => statuses.push(status) });
    await card.load();
    await card.request('sms');
    expect(card.codeForm).toBe(true);
    card.code = '123456';
    await card.confirm();
    expect([card.alert, card.code]).toEqual(['That code is not right. Check it and try again.', '']);
    card.code = '123456';
    await card.confirm();
    expect(card.alert).toBe(VERIFICATION_TRANSPORT_FAILED);
    card.code = '123456';
    await card.confirm();
    expect(card.alert).toBe(VERIFICATION_FAILED);
    card.code = '654321';
    await card.confirm();
    expect([card.alert, card.status, card.busy]).toEqual(['', 'verified', false]);
    expect(statuses.at(-1)).toBe('verified');
    expect(sent.filter(({ body }) => body === undefined)).toHaveLength(6);
    expect(sent[1]!.body).toEqual({ action: 'request', method: 'sms' });
  });

  it('sends no empty code', async () => {
    const { request } = service(json({ status: 'pending' }));
    const card = new CallerId({ agentId: 'a1', request, onstatus: () => {} });
    await card.confirm();
    expect(request).not.toHaveBeenCalled();
  });
});

describe('a business call', () => {
  const ids = () => {
    let n = 0;
    return () => `id-${++n}`;
  };

  it('retries with the same id after a failure, and makes a new one after an edit', async () => {
    const { request, sent } = service(
      new TypeError('offline'),
      json({ message: 'Verify your business caller ID before making business calls.' }, 409),
      json({ id: 'id-2', outcome: 'queued' })
    );
    const card = new BusinessCall({ agentId: 'a1', request, off: () => false, newId: ids() });
    card.edit('recipient', ' +44 (20) 7946-0123 ');
    card.edit('purpose', '  Confirm the order  ');
    await card.submit();
    expect(card.alert).toBe(CALL_FAILED);
    await card.submit();
    expect(card.alert).toBe('Verify your business caller ID before making business calls.');
    expect(sent.map(({ body }) => body?.id)).toEqual(['id-1', 'id-1']);
    expect(sent[0]!.body).toEqual({ id: 'id-1', to: '+442079460123', purpose: 'Confirm the order' });

    card.edit('purpose', 'Confirm the order today');
    expect(card.alert).toBe('');
    await card.submit();
    expect(sent[2]!.body?.id).toBe('id-2');
    expect([card.requested, card.status]).toEqual([true, 'Call requested. Follow its progress in call history.']);
    await card.submit();
    expect(request).toHaveBeenCalledTimes(3);
  });

  it('refuses a national number without calling and keeps the id it made until an edit', async () => {
    const { request, sent } = service(json({ outcome: 'failed' }));
    const card = new BusinessCall({ agentId: 'a1', request, off: () => false, newId: ids() });
    card.edit('recipient', '020 7946 0123');
    card.edit('purpose', 'Ask about the delivery');
    await card.submit();
    expect(card.alert).toBe(RECIPIENT_INVALID);
    expect(card.requestId).toBe('id-1');
    expect(request).not.toHaveBeenCalled();
    card.edit('recipient', '+442079460123');
    await card.submit();
    expect(sent[0]!.body?.id).toBe('id-2');
    expect(card.status).toBe('The carrier rejected this call. Check your business caller ID and connection.');
  });

  it('cannot be sent while outgoing calls are off or a field is blank', () => {
    let off = true;
    const card = new BusinessCall({ agentId: 'a1', request: service().request, off: () => off });
    card.edit('recipient', '+14155550142');
    card.edit('purpose', 'Hello');
    expect(card.canSubmit).toBe(false);
    off = false;
    expect(card.canSubmit).toBe(true);
    card.edit('purpose', '   ');
    expect(card.canSubmit).toBe(false);
  });
});
