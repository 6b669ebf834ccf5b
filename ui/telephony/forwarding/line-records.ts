// What the business-line cards read from the service (routing-number offers, the caller-ID
// status, test calls, an outgoing call's outcome), the JSON write they all make, and their texts.

import type { RequestFn } from '#service/request.ts';

export const CONNECTION_FAILED = 'Connection progress could not be confirmed.';
export const VERIFICATION_FAILED = 'Business-number verification could not finish.';
export const VERIFICATION_TRANSPORT_FAILED = 'Verification could not finish.';
export const TEST_FAILED = 'The connection test could not finish.';
export const CALL_FAILED = 'The outgoing call could not start.';
export const RECIPIENT_INVALID = 'Use an international recipient number starting with +.';

/** The path of one of the agent's line endpoints, with the id as one URI component. */
export const linePath = (agentId: string, rest: string): string =>
  `/app/telephony/${encodeURIComponent(agentId)}/${rest}`;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const text = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

export interface RoutingOffer {
  id: string;
  currency: string;
  upfront: string;
  monthly: string;
}

/** The offers of a quote, in the service's order (best first); null when the answer has none. */
export function readOffers(body: unknown): RoutingOffer[] | null {
  if (!isRecord(body) || !Array.isArray(body.offers)) return null;
  return body.offers
    .filter(isRecord)
    .map((offer) => ({
      id: text(offer.id),
      currency: text(offer.currency),
      upfront: text(offer.upfront),
      monthly: text(offer.monthly)
    }))
    .filter((offer) => offer.id !== '');
}

export const offerCharges = (offer: RoutingOffer): string =>
  `Routing number charges: ${offer.currency} ${offer.upfront} upfront + ${offer.monthly}/month.`;

export type CallerIdStatus = 'unverified' | 'pending' | 'uncertain' | 'verified';

/** The caller-ID status of an answer; anything unknown counts as unverified, no answer as null. */
export function readCallerIdStatus(body: unknown): CallerIdStatus | null {
  if (!isRecord(body)) return null;
  const status = body.status;
  return status === 'pending' || status === 'uncertain' || status === 'verified' ? status : 'unverified';
}

export interface TestCall {
  id: string;
  externalNumber: string;
  startedAt: string;
}

export function readTestCalls(body: unknown): TestCall[] | null {
  if (!isRecord(body) || !Array.isArray(body.calls)) return null;
  return body.calls
    .filter(isRecord)
    .map((call) => ({ id: text(call.id), externalNumber: text(call.externalNumber), startedAt: text(call.startedAt) }))
    .filter((call) => call.id !== '');
}

/** "{externalNumber} · {startedAt}" with the start in the user's locale. */
export function testCallLabel(call: TestCall, locale?: string): string {
  const started = new Date(call.startedAt);
  const when = Number.isNaN(started.getTime()) ? call.startedAt : started.toLocaleString(locale);
  return `${call.externalNumber} · ${when}`;
}

/** The status line after an outgoing call was requested. */
export function outcomeLine(outcome: unknown): string {
  if (outcome === 'uncertain')
    return 'The carrier outcome is unconfirmed. Check call history before requesting another call.';
  if (outcome === 'failed') return 'The carrier rejected this call. Check your business caller ID and connection.';
  return 'Call requested. Follow its progress in call history.';
}

export type WriteResult = { ok: true; body: Record<string, unknown> } | { ok: false; message: string };

/**
 * Sends a POST (with a JSON body unless `body` is undefined) and reads the answer as JSON. A failure status gives the answer's
 * `message`, else `fallback`; no answer at all, or one that is not JSON, gives `transport`.
 */
export async function sendJson(
  request: RequestFn,
  path: string,
  body: unknown,
  fallback: string,
  transport: string = fallback
): Promise<WriteResult> {
  let response: Response;
  let answer: unknown;
  try {
    response = await request(
      path,
      body === undefined
        ? { method: 'POST' }
        : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }
    );
    answer = await response.json();
  } catch {
    return { ok: false, message: transport };
  }
  if (response.ok) return { ok: true, body: isRecord(answer) ? answer : {} };
  const message = isRecord(answer) ? answer.message : undefined;
  return { ok: false, message: typeof message === 'string' && message !== '' ? message : fallback };
}
