import { describe, expect, it, vi } from 'vitest';
import type { RequestFn } from '#service/request.ts';
import { CarrierReview } from './carrier-review.svelte';
import { ACTION_DONE, ACTION_FAILED, LOA_FAILED } from './carrier-review-rules';
import { PortingCard } from './porting-card.svelte';
import {
  CHECK_UNAVAILABLE,
  DOCUMENT_TOO_LARGE,
  LINK_EXPIRED,
  MAX_DOCUMENT_BYTES,
  SAVE_BEFORE_UPLOAD,
  SAVED,
  defaultPortingForm
} from './porting-rules';

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

const order = (changes: Record<string, unknown> = {}) => ({
  id: 'o1',
  version: 2,
  status: 'draft',
  form: { ...defaultPortingForm(), associatedNumbers: ['+442079460124', '+442079460125'] },
  documents: [{ id: 'd1', name: 'bill.pdf', url: '/signed/d1' }],
  secretsSaved: true,
  ...changes
});

type Call = [string, RequestInit | undefined];

function service(answer: (path: string, init?: RequestInit) => Response | Promise<Response>) {
  const calls: Call[] = [];
  const request = vi.fn<RequestFn>(async (input, init) => {
    const path = String(input);
    calls.push([path, init]);
    return answer(path, init);
  });
  return { request, calls };
}

const bodyOf = (call: Call | undefined) => JSON.parse(String(call?.[1]?.body)) as Record<string, unknown>;

describe('the porting card', () => {
  it('saves with the version read, clears the passcodes and reloads', async () => {
    let version = 2;
    const { request, calls } = service((_path, init) => {
      if (init?.method !== 'PUT') return json(order({ version }));
      version = 3;
      return json({ id: 'o1', version });
    });
    const card = new PortingCard({ agentId: 'a/1', request, saveBytesToFile: vi.fn() });
    await card.load();
    expect(calls[0]![0]).toBe('/app/telephony/a%2F1/porting');
    expect(card.associatedText).toBe('+442079460124\n+442079460125');
    card.pac = 'PAC123';
    card.associatedText = '+1, +2 +3';
    await card.save();
    const sent = bodyOf(calls[1]);
    expect(sent.id).toBe('o1');
    expect(sent.version).toBe(2);
    expect(sent.secrets).toEqual({ pin: '', pac: 'PAC123' });
    expect((sent.form as { associatedNumbers: string[] }).associatedNumbers).toEqual(['+1', '+2', '+3']);
    expect(card.pac).toBe('');
    expect(card.version).toBe(3);
    expect(card.statusText).toBe(SAVED);
    expect(card.busy).toBe(false);
  });

  it('a refused save shows the message and keeps what was typed', async () => {
    const { request } = service((_p, init) =>
      init?.method === 'PUT' ? json({ message: 'This porting order changed.' }, 409) : json(order())
    );
    const card = new PortingCard({ agentId: 'a1', request, saveBytesToFile: vi.fn() });
    await card.load();
    card.pin = '4821';
    card.form.holderName = 'Ada';
    await card.save();
    expect(card.alert).toBe('This porting order changed.');
    expect(card.pin).toBe('4821');
    expect(card.form.holderName).toBe('Ada');
    expect(request).toHaveBeenCalledTimes(2);
  });

  it('uploads only after the first save and only up to 10 MiB', async () => {
    const { request, calls } = service(() => json(order()));
    const card = new PortingCard({ agentId: 'a1', request, saveBytesToFile: vi.fn() });
    const small = new File(['%PDF-1.4'], 'my bill.pdf', { type: 'application/pdf' });
    await card.upload(small);
    expect(card.alert).toBe(SAVE_BEFORE_UPLOAD);
    expect(request).not.toHaveBeenCalled();

    await card.load();
    const big = new File([new Uint8Array(MAX_DOCUMENT_BYTES + 1)], 'big.pdf', { type: 'application/pdf' });
    await card.upload(big);
    expect(card.alert).toBe(DOCUMENT_TOO_LARGE);
    expect(calls).toHaveLength(1);

    await card.upload(small);
    const [path, init] = calls[1]!;
    expect(path).toMatch(/^\/app\/telephony\/a1\/documents\/[0-9a-f-]{36}\?orderId=o1$/);
    expect(new Headers(init?.headers).get('x-file-name')).toBe('my%20bill.pdf');
    expect(new Headers(init?.headers).get('Content-Type')).toBe('application/pdf');
    expect(calls[2]![0]).toBe('/app/telephony/a1/porting');
  });

  it('downloads through the link, or says the link expired or the download failed', async () => {
    const save = vi.fn(async () => true);
    let mode: 'ok' | 'expired' | 'down' = 'ok';
    const { request } = service((path) => {
      if (path !== '/signed/d1') return json(order());
      if (mode === 'down') throw new TypeError('network');
      return mode === 'ok'
        ? new Response('%PDF', { headers: { 'Content-Type': 'application/pdf' } })
        : json({ message: 'expired' }, 403);
    });
    const card = new PortingCard({ agentId: 'a1', request, saveBytesToFile: save });
    await card.load();
    await card.download(card.documents[0]!);
    expect(save).toHaveBeenCalledWith('bill.pdf', expect.any(ArrayBuffer), 'application/pdf');
    mode = 'expired';
    await card.download(card.documents[0]!);
    expect(card.alert).toBe(LINK_EXPIRED);
    mode = 'down';
    await card.download(card.documents[0]!);
    expect(card.alert).toBe('Document could not be downloaded.');
  });

  it('shows the portability result, or the transport text', async () => {
    let reachable = true;
    const { request } = service(() => {
      if (!reachable) throw new TypeError('network');
      return json({ eligible: false, country: 'US', lineType: 'toll-free' });
    });
    const card = new PortingCard({ agentId: 'a1', request, saveBytesToFile: vi.fn() });
    await card.check();
    expect(card.portability).toBe('Carrier review needed. Check the number’s country, type and portability.');
    reachable = false;
    await card.check();
    expect(card.alert).toBe(CHECK_UNAVAILABLE);
  });
});

describe('the carrier review', () => {
  it('sends the members of each action and, in every outcome, clears the value and attestation and reloads', async () => {
    let status = 200;
    const { request, calls } = service(() => json(status === 200 ? {} : { message: '' }, status));
    const reload = vi.fn(async () => {});
    const review = new CarrierReview({
      agentId: 'a1',
      request,
      saveBytesToFile: vi.fn(),
      order: () => ({ id: 'o1', version: 5 }),
      reload
    });
    review.requirementId = 'req-service-type';
    review.value = 'business';
    review.attested = true;
    await review.act('fulfill');
    expect(bodyOf(calls[0])).toEqual({
      id: 'o1',
      version: 5,
      action: 'fulfill',
      requirementId: 'req-service-type',
      source: 'text',
      value: 'business'
    });
    expect(review.statusText).toBe(ACTION_DONE);
    expect([review.value, review.attested, reload.mock.calls.length]).toEqual(['', false, 1]);

    status = 409;
    review.attested = true;
    await review.act('submit');
    expect(bodyOf(calls[1])).toEqual({ id: 'o1', version: 5, action: 'submit', attested: true });
    expect(review.alert).toBe(ACTION_FAILED);
    expect([review.attested, reload.mock.calls.length, review.busy]).toEqual([false, 2, false]);

    review.documentId = 'd1';
    review.purpose = 'bill';
    await review.act('send-document');
    expect(bodyOf(calls[2])).toMatchObject({ action: 'send-document', documentId: 'd1', purpose: 'bill' });
  });

  it('saves the letter under its fixed name, or shows the service message', async () => {
    let ok = true;
    const save = vi.fn(async () => true);
    const { request, calls } = service(() =>
      ok ? new Response('%PDF-1.5') : json({ message: 'Order not found.' }, 404)
    );
    const review = new CarrierReview({
      agentId: 'a1',
      request,
      saveBytesToFile: save,
      order: () => ({ id: 'o 1', version: 1 }),
      reload: async () => {}
    });
    await review.downloadAuthorization();
    expect(calls[0]![0]).toBe('/app/telephony/a1/porting/loa?orderId=o%201');
    expect(save).toHaveBeenCalledWith(
      'carrier-letter-of-authorization.pdf',
      expect.any(ArrayBuffer),
      'application/pdf'
    );
    ok = false;
    await review.downloadPackage();
    expect(review.alert).toBe('Order not found.');
    const { request: failing } = service(() => {
      throw new TypeError('network');
    });
    const offline = new CarrierReview({
      agentId: 'a1',
      request: failing,
      saveBytesToFile: save,
      order: () => ({ id: 'o1', version: 1 }),
      reload: async () => {}
    });
    await offline.downloadAuthorization();
    expect(offline.alert).toBe(LOA_FAILED);
  });
});
